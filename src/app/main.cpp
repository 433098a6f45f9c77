/*
 * Starts the program with its default parts and SMS drivers; RunProgram's result becomes the exit
 * code.
 */
#include "app/program.h"
#include "core/programstart.h"

int main(int argc, char **argv)
{
    return RunProgram(argc, argv, DefaultProgram(), PortalDrivers);
}
