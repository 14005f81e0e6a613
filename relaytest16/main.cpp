#include "relaytest16/relaytest16.h"
#include "runner/run_program.h"

int main(int argc, char** argv) {
  return runner::run_program(argc, argv,
                             {"relaytest16", &relaytest16::main, &sim::healthy_tervo16_bench});
}
