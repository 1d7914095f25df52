// The cleanup of a temporary file on an ending signal, private to the system layer:
// the platforms' signal files implement it, the output's steps (stable_file.cpp and
// the platforms' output files) use it.
#pragma once

// Cleanup on an ending signal (on Windows: Ctrl-C, Ctrl-Break, closing the console).
// While a file is set, an ending signal removes it, then ends the process as it
// would have. Set and cleared only between hold_ending_signals and
// release_ending_signals, so that no moment has the file made and not yet set. The
// file is name within the open folder, or name itself where folder is -1 (always on
// Windows); a null name: nothing to remove. What catches the signals is put in place
// when a file is first set and stays: with no file set, a signal ends the process as
// it would have without it.
void hold_ending_signals();
void release_ending_signals();
void remove_on_ending_signal(int folder, const char* name);

// From here on no signal ends the process: an ending signal stays pending until the
// process exits, and a closed pipe fails a write instead of ending the process. For
// the last step of a finished run, whose work no signal can undo.
void finish_without_signals();
