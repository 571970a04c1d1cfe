// The main of the benchmark programs that need nothing set up around the run.
#include "bench_support.h"

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
