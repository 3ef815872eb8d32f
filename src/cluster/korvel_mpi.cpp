// korvel_mpi.cpp - the entry point of korvel-mpi.
#include "cluster/cluster.h"

int main(int argc, char** argv) { return korvel::runCluster(argc, argv); }
