/*
 * Passes the command line to run.
 */
#include "treelens.h"

// run ends in out_exit, which sets the exit status.
int main(int argc, char** argv) { treelens::run(argc, argv); }
