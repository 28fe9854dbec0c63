/*
 * Passes the command line to Scheduler::run, whose result becomes the exit code.
 */
#include "Scheduler/Startup.h"

int main(int argc, char** argv)
{
    return Scheduler::run(argc, argv);
}
