// qovstub: the setup program. Its compiled script is appended to this file; its resource archive
// (<name>.res) and the archive library qov.lib lie beside it.

#include "wizard/qtui/setup_program.h"

int main(int argc, char** argv) { return qov::wizard::RunSetupProgram(argc, argv); }
