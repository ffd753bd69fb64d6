/*
 * Hands the arguments to runApplication, whose result becomes the exit code.
 */
#include "app/application.h"

int main(int argc, char** argv)
{
    return quillon::runApplication(argc, argv);
}
