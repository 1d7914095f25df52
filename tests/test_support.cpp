// The test helpers that every platform shares; those that ask the system are in
// test_support_posix.cpp (and its Windows counterpart).
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string ScratchDir::path(std::string_view name) const { return root + "/" + std::string(name); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> folder_listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string pem_header() { return "@VERSION 10000\nheader 2\nheader 3\nheader 4\nheader 5\n"; }

std::string poly_line(int x1, int y1, int x2, int y2, int point_count, const std::vector<int>& coordinates) {
    std::string line = "@POLY 0 0 0 0 0 0 0 0 0 ";
    for (int v : {x1, y1, x2, y2}) line.append(std::to_string(v)).append(1, ' ');
    for (int i = 14; i <= 26; ++i) line.append("0 ");
    line.append(std::to_string(point_count));
    for (int v : coordinates) line.append(1, ' ').append(std::to_string(v));
    return line;
}

ProgramRun run_quendril(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<std::string>& environment) {
    return run_program(QUENDRIL_PATH, args, cwd, environment);
}

