/*
 * Keeps timed events in one fixed array shared by the threads and, if PTL is set in the
 * environment, prints them to stderr when the program exits.
 */
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
namespace tl {
struct Ev { double t; unsigned long th; const char* what; long a; };
inline Ev evs[20000]; inline std::atomic<int> n{0};
inline double t0() { static double z = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count(); return z; }
/* Only the pointer `w` is kept, so its text must live until the dump; events past the first 20000
   are dropped. */
inline void rec(const char* w, long a = 0) { int i = n++; if (i < 20000) evs[i] = {std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count() - t0(), (unsigned long)pthread_self() % 100000, w, a}; }
struct Dump { ~Dump() { if (!getenv("PTL")) return; for (int i = 0; i < n && i < 20000; ++i) fprintf(stderr, "%9.1f %5lu %s %ld\n", evs[i].t, evs[i].th, evs[i].what, evs[i].a); } };
inline Dump dump;
}
