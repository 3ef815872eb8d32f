// cluster.h - korvel-mpi: one picture rendered by every process of an MPI job.
//
// Every process reads the scene and builds the hierarchy itself; the processes then agree
// on the outcome, so a scene that fails on one of them ends them all. Process 0 prints the
// console text, hands out bands of lines to whichever process asks (its own threads take
// theirs from the same counter), gathers the finished lines into the image and writes it.
// The bands are those the threads of one process take, on the keyed generator, so the
// picture is the one korvel renders on two or more threads, whatever the number of
// processes and threads.
#pragma once

namespace korvel {

// The program; returns the process's exit status: process 0's is the run's, the others
// return 0 once the run has ended (a launcher ends a whole job when one of its processes
// returns anything else, and process 0 could then be stopped before it has reported).
int runCluster(int argc, char** argv);

} // namespace korvel
