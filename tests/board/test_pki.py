"""The TLS tests' certificates, made with openssl once per test process
into a temporary folder (pki_dir() answers it):

    root.pem, root.key          "Brasswick Test Root CA" (RSA 2048)
    ecroot.pem, ecroot.key      "Brasswick Test EC Root CA" (P-256)
    other.pem, other.key        "Brasswick Untrusted Root" (in no bundle)
    server.key                  the servers' RSA key
    server.pem                  localhost and 127.0.0.1, signed by the root
    server-ec.pem               the same names, signed by the EC root
    server-other.pem            the same names, signed by the untrusted root
    client.pem, client.key      a client certificate signed by the root

    testroots.bin               a root bundle of the root and the EC root,
                                for the board's -x509_crt_bundle option
"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_dir = None

DAYS = "3650"


def openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), check=True, cwd=cwd, capture_output=True)


def make_root(name, subject, key_args, cwd):
    openssl("req", "-x509", "-newkey", *key_args, "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
            "-days", DAYS, "-sha256", "-subj", subject,
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            cwd=cwd)


def sign(name, key, subject, issuer, extensions, cwd):
    with tempfile.NamedTemporaryFile("w", suffix=".ext", dir=cwd, delete=False) as ext:
        ext.write(extensions)
    try:
        openssl("req", "-new", "-key", key, "-subj", subject, "-out", name + ".csr", cwd=cwd)
        openssl("x509", "-req", "-in", name + ".csr", "-CA", issuer + ".pem", "-CAkey", issuer + ".key",
                "-CAcreateserial", "-days", DAYS, "-sha256", "-extfile", ext.name, "-out", name + ".pem", cwd=cwd)
    finally:
        os.unlink(ext.name)
        os.unlink(os.path.join(cwd, name + ".csr"))


def pki_dir():
    global _dir
    if _dir is None:
        _dir = tempfile.mkdtemp(prefix="board-pki-")
        atexit.register(shutil.rmtree, _dir, True)
        _make(_dir)
    return _dir


def _make(out):
    make_root("root", "/O=Brasswick Tests/CN=Brasswick Test Root CA", ["rsa:2048"], out)
    make_root("ecroot", "/O=Brasswick Tests/CN=Brasswick Test EC Root CA",
              ["ec", "-pkeyopt", "ec_paramgen_curve:P-256"], out)
    make_root("other", "/O=Brasswick Tests/CN=Brasswick Untrusted Root", ["rsa:2048"], out)
    openssl("genrsa", "-out", "server.key", "2048", cwd=out)
    openssl("genrsa", "-out", "client.key", "2048", cwd=out)
    server = "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"
    sign("server", "server.key", "/CN=localhost", "root", server, out)
    sign("server-ec", "server.key", "/CN=localhost", "ecroot", server, out)
    sign("server-other", "server.key", "/CN=localhost", "other", server, out)
    sign("client", "client.key", "/CN=board-client", "root",
         "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n", out)
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen_crt_bundle.py"), "--out", "testroots.bin",
                    "root.pem", "ecroot.pem"], cwd=out, check=True)


if __name__ == "__main__":
    # test_pki.py OUT_DIR: the same files, into a folder of the build.
    os.makedirs(sys.argv[1], exist_ok=True)
    _make(sys.argv[1])
