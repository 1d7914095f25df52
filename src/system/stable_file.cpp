/*
 * Reads inputs that must stay the same between readings, and writes outputs that replace their
 * target whole or not at all where the folder allows it. An input's state is set by its first
 * opening and first whole reading, and later ones are compared with it. An output passes from
 * open_checked_output to either commit_output or abandon_output, which act on the handle, direct
 * flag and temporary name left in OutputFile. Failures travel in errno, so it is saved around
 * cleanup calls.
 */
#include "system/stable_file.h"

#include <cerrno>

#include "system/ending_signals.h"
#include "system/file_primitives.h"
#include "system/file_rules.h"

namespace {

// The most of a file's start that the guard is given.
constexpr size_t GUARD_ROOM = 64 * 1024;
// One buffer for the whole process, overwritten by each check of an existing target, so two
// outputs cannot be checked at the same time.
unsigned char guard_start[GUARD_ROOM];

// A size of 0 still goes to the rule, which decides about an empty file; only a negative size is
// kept without asking.
bool guard_keeps(int64_t size, GuardRule keeps) {
    if (size < 0) return true;  // what cannot be read cannot be told apart, so it is kept
    return keeps(guard_start, static_cast<size_t>(size));
}

// Opens the output as output_way decides, once the target has been looked at and,
// where it is a regular file, opened once.
bool open_decided_output(OutputFile& output) {
    OutputSituation situation;
    situation.kind = !output.exists              ? TargetKind::missing
                     : output.identity.regular ? TargetKind::regular
                                               : TargetKind::other;
    situation.reached_otherwise = output.reached_otherwise;
    if (situation.kind == TargetKind::regular) {
        situation.writable = output.writable;
        // Not asked when the name reaches the file otherwise, since output_way then chooses
        // in_place whatever the folder allows.
        situation.folder_refuses_rename = !output.reached_otherwise && folder_refuses_rename(output);
    }
    situation.folder_refuses_new = situation.kind != TargetKind::other && folder_refuses_new_files(output);
    OutputWay way = output_way(situation);
    if (way == OutputWay::through_temporary) {
        // The folder's earlier answer is only a forecast; making the file is the real test. On
        // EACCES, the second decision gives in_place for a regular target and refused for a
        // missing one, never through_temporary again.
        if (make_temporary(output)) return true;
        if (!folder_refused_new(errno)) return false;
        situation.folder_refuses_new = true;
        way = output_way(situation);
    }
    if (way != OutputWay::in_place) {
        // The caller zeroed errno, so a refusal decided without a failing call gets EACCES here,
        // while one from make_temporary keeps its own error.
        if (way == OutputWay::refused && errno == 0) errno = EACCES;
        return false;
    }
    output.direct = true;
    return open_target_direct(output);
}

// Removes the temporary file under the hold of the ending signals.
void drop_temporary(OutputFile& output) {
    // The signals stay held until the registered name is cleared, so that none arrives between the
    // removal and the clearing.
    hold_ending_signals();
    remove_temporary(output);
    remove_on_ending_signal(-1, nullptr);
    release_ending_signals();
    output.temporary[0] = '\0';
}

}  // namespace

int open_reading(StableInput& input, InputFault& fault) {
    FileIdentity identity;
    const int fd = open_input_file(input.name, identity);
    if (fd < 0) {
        fault = fd == NOT_REGULAR ? InputFault::not_regular : InputFault::cannot_open;
        return -1;
    }
    // The identity is taken once and never refreshed, so a third opening is still compared with
    // the first, not with the second.
    if (!input.opened) {
        input.opened = true;
        input.identity = identity;
    } else if (!unchanged_file(input.identity, identity)) {
        close_handle(fd);
        fault = InputFault::changed;
        return -1;
    }
    fault = InputFault::none;
    return fd;
}

void keep_first_reading(StableInput& input, uint64_t bytes, const ContentHash& content) {
    input.measured = true;
    input.bytes = bytes;
    input.content = content;
}

bool reading_matches(const StableInput& input, uint64_t bytes, const ContentHash& content) {
    return input.measured && bytes == input.bytes && same_content(content, input.content);
}

bool still_unchanged(const StableInput& input, int handle) {
    FileIdentity now;
    return input.opened && identity_of(handle, now) && unchanged_file(input.identity, now);
}

bool is_input_file(const StableInput& input, int handle) {
    FileIdentity identity;
    return input.opened && identity_of(handle, identity) && identity.regular && same_file(identity, input.identity);
}

int64_t file_start(const char* name, unsigned char* into, size_t room) { return read_file_start(name, into, room); }

OutputRefusal open_checked_output(OutputFile& output, const char* name, const FileIdentity* input, GuardRule keeps,
                                  size_t look) {
    // Every refusal leaves through this one result, so the cleanup below covers them all.
    const OutputRefusal refusal = [&] {
        if (!resolve_output_name(output, name) || !open_output_folder(output) || !look_at_target(output))
            return OutputRefusal::failed;
        if (output.exists && input != nullptr && same_file(output.identity, *input)) return OutputRefusal::is_input;
        if (output.exists && output.identity.regular) {
            // What cannot be read cannot be told apart, so it is kept.
            if (!open_target_once(output)) return errno == EACCES ? OutputRefusal::kept : OutputRefusal::failed;
            // A look of 100000 is cut to 65536, the room in guard_start.
            const int64_t size = read_target_start(output, guard_start, look < GUARD_ROOM ? look : GUARD_ROOM);
            if (guard_keeps(size, keeps)) return OutputRefusal::kept;
        }
        errno = 0;
        return open_decided_output(output) ? OutputRefusal::none : OutputRefusal::failed;
    }();
    if (refusal != OutputRefusal::none) {
        const int error = errno;
        release_output(output);
        errno = error;
    }
    return refusal;
}

bool commit_output(OutputFile& output) {
    const int fd = output.handle;
    if (output.direct) {
        output.handle = -1;
        const bool synced = sync_handle(fd);
        const int error = errno;
        const bool closed = close_handle(fd);
        release_output(output);
        if (!synced) errno = error;
        return synced && closed;
    }
    // Only once the content is on disk: what the target had, then the rename.
    const bool settled = sync_handle(fd) && settle_temporary(output);
    // Holds the first failure's errno, which the close could overwrite; when settling succeeded,
    // the close's own errno is taken instead.
    int error = errno;
    output.handle = -1;
    const bool closed = close_handle(fd);
    if (settled) error = errno;
    if (!settled || !closed) {
        drop_temporary(output);
        release_output(output);
        errno = error;
        return false;
    }
    hold_ending_signals();
    // From just before the rename on the work is done: no signal stops it now.
    finish_without_signals();
    bool renamed = rename_temporary(output);
    // A target that can never be renamed over (a mount point) is written in place.
    bool copied = false;
    // A refused rename such as EXDEV leaves both flags true if the copy succeeds. The temporary
    // file then still exists and is removed below, as it is when both attempts fail; after a plain
    // rename its name is already gone.
    if (!renamed && rename_refused_for_good(errno) && output.writable) {
        copied = renamed = copy_temporary_into_target(output);
    }
    error = errno;
    if (!renamed || copied) remove_temporary(output);
    remove_on_ending_signal(-1, nullptr);
    release_ending_signals();
    output.temporary[0] = '\0';
    if (renamed) sync_output_folder(output);
    release_output(output);
    errno = error;
    return renamed;
}

void abandon_output(OutputFile& output) {
    if (output.handle >= 0) close_handle(output.handle);
    output.handle = -1;
    if (output.temporary[0] != '\0') drop_temporary(output);
    release_output(output);
}

OutputWay output_way(const OutputSituation& s) {
    // Tested first, so an unwritable regular file is refused even when reached otherwise, instead
    // of falling to in_place.
    if (s.kind == TargetKind::regular && !s.writable) return OutputWay::refused;
    if (s.kind == TargetKind::other || s.reached_otherwise) return OutputWay::in_place;
    if (s.folder_refuses_new || s.folder_refuses_rename) {
        return s.kind == TargetKind::regular ? OutputWay::in_place : OutputWay::refused;
    }
    return OutputWay::through_temporary;
}

// Other errors, such as a full disk (ENOSPC), fail the opening and leave the existing file alone.
bool folder_refused_new(int error) { return error == EACCES || error == EPERM; }

bool rename_refused_for_good(int error) { return error == EBUSY || error == EXDEV; }
