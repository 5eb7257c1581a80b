# The optimised build's configuration in build/, shared by run.sh and
# test.sh (sourced by both): either one then reuses everything the other
# compiled, where a compile option only one of them gave would make the
# other compile every file again.  -g1 (line tables, all the sanitizers'
# reports use) compiles the largest sources about a fifth faster than -g.
#
# configure_build DIR [-DOPTION=VALUE ...]: options that compile nothing (the
# tests registered) or that make another build (the sanitizers') go after.
configure_build() {
    configure_dir=$1
    shift
    cmake -S . -B "$configure_dir" -G Ninja -DBK_DEBUG_INFO=-g1 "$@"
}
