// Property sweeps (seeds, shards, rounds of random input) cost CPU in every
// test run: the test runs take a couple of their cases, and CI's sweep stage
// (tools/test_sweeps.sh, with VEK_FULL_SWEEPS=1) takes every one. A test
// that uses these goes in that script's list.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace sweep {

// Whether VEK_FULL_SWEEPS=1 asks for every case.
bool full();

// Every case, or only those at the positions `few` (into `every`): the
// cases of a test run are always cases of the whole sweep.
template <class T>
std::vector<T> cases(const std::vector<T>& every, std::initializer_list<std::size_t> few) {
  if (full()) return every;
  std::vector<T> some;
  for (std::size_t i : few) some.push_back(every.at(i));
  return some;
}

// A count of rounds: the first `few` of the `every` rounds in a test run.
inline int rounds(int few, int every) { return full() ? every : few; }

}  // namespace sweep
