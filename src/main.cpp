#include "shell/Main.h"

int main(int argc, char** argv)
{
    return quillon::Main(argc, argv);
}
