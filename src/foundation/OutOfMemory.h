#pragma once

namespace VELMORA {

// The one line a run that ran out of memory ends with.
inline constexpr char kOutOfMemoryLine[] = "[Error] Out of memory. No output was written.";

// A run that could not get the memory it asked for has failed, wherever that
// happened: a container left in its failure state, a name cut short or a
// list without its last element would otherwise reach the outputs of a run
// that ends with 0. Every place where an allocation fails notes it here (the
// containers' allocator, operator new through InstallOutOfMemoryHandler, the
// physics library's allocator, system calls that report ENOMEM), and the run
// reads the note before it puts any output in place. The note is sticky and
// process-wide; it is read and written from any thread.
void NoteOutOfMemory();
bool OutOfMemoryNoted();
// Forgets the note: a new run in the same process starts clean.
void ClearOutOfMemoryNote();

// Notes `error` when it is ENOMEM: for the system and C library calls that
// allocate behind our back (fopen, open, realpath, iconv_open) and report
// their failure through errno.
void NoteIfOutOfMemory(int error);

// Makes operator new note its failure before it throws std::bad_alloc (the
// nothrow forms then return null), for this process.
void InstallOutOfMemoryHandler();

// Ends the process where going on cannot be safe (a library that would write
// through the null block it was given): one error line, the run's temporary
// files removed, exit code 1. Outputs are put in place only at the end of a
// run, so every earlier output stays as it was.
[[noreturn]] void StopOutOfMemory();

} // namespace VELMORA
