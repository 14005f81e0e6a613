#include "cospoll/cospoll.h"
#include "runner/run_program.h"

int main(int argc, char** argv) {
  return runner::run_program(argc, argv,
                             {"cospoll", &cospoll::main, &sim::healthy_quarn16_bench, false});
}
