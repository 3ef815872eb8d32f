// korvel.cpp - the program's entry point.
#include "main/main.h"

int main(int argc, char** argv) { return korvel::runProgram(argc, argv); }
