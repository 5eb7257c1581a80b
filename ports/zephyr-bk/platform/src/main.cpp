// The process entry of the simulated board (see platform/app.h).
int nsi_main(int argc, char *argv[]);

int main(int argc, char *argv[]) {
    return nsi_main(argc, argv);
}
