/*
 * Passes the command line unchanged to the application's run function.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { pairwick::app::run(argc, argv); }
