// Runs of the built quendril-preview for the preview's end-to-end tests, and the PAS
// files they start from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

// The four header lines of a PAS file of one record.
inline const std::string HEADER = "@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 1\r\n";

inline ProgramRun preview(const ScratchDir& dir, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment = {}) {
    return run_program(QUENDRIL_PREVIEW_PATH, args, dir.root, environment);
}

// Converts pem at percent with quendril into in.pas.
inline void convert(const ScratchDir& dir, const std::string& pem, const char* percent) {
    write_file(dir.path("in.pem"), pem);
    ASSERT_EQ(run_quendril({"in.pem", "in.pas", percent}, dir.root).console, "Done.\r\n");
}
