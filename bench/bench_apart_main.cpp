// The main of the benchmark programs that run the launcher: like the tests that run it, each runs
// apart from the rest of the machine (support/process_namespaces.h), so that the launchers it
// starts neither see nor end the programs the user runs beside it.
#include "bench_support.h"
#include "support/process_namespaces.h"

int main(int argc, char** argv) {
  testing_support::runApartFromTheMachine(argc, argv);
  return bench::runBenchmarks(argc, argv);
}
