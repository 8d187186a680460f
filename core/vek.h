// The program core: entry, start-up, the service pass and the fatal stop.
#pragma once
#include <cstdint>
#include <ctime>

extern int auto_start;

// Every program module back to its state before start-up, in the order of
// start-up; called after the PC's boot, before vek_main or a test's set-up.
void program_boot();
void vek_reset();  // this module: command line, start time, channel access

// The whole program; returns only through pc::exit_program (pc::Exit).
[[noreturn]] void vek_main(int argc, char** argv);
// Its two halves, so that the entry point can read the command line before
// the screen starts: the command line gives -1 to go on, else the exit
// status (its messages are on standard output); vek_start is the rest.
int vek_command_line(int argc, char** argv);
[[noreturn]] void vek_start();
void usage();
[[noreturn]] void fatal_out_of_memory();
// After the program has ended other than through ALT-X (a signal, say):
// keeps what ALT-X's exit keeps, an open capture file written out and
// closed; after the fatal stop it keeps nothing, as that stop says.
void vek_ended();
void service_poll();
