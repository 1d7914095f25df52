// libFuzzer target: quendril-check on an arbitrary file and percent, beside the
// conversion of the same file.
//
// - The events the engine's two passes tell an observer must be those of
//   reference_conversion.cpp, a plain second model of the same rules, one by one.
// - The check must not fail, and its summary must hold the conversion's numbers: the
//   records written, the @TILE count, the points and the bounds of the PAS values.
// - A Ctrl-Z is a warning exactly when the file without it reads otherwise: other
//   boxes, records, counts or points.
//
// The fuzzer's bytes: the first byte n gives the length of the percent text (255:
// no percent), the next n bytes are that text, the rest is the PEM file.
//
// FUZZ_CHECK_DROP=K (a ReadEvent's number) drops that kind from the engine's events,
// to show that the comparison notices a missing kind.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "front_end/fill_fraction.h"
#include "fuzz_support.h"
#include "pas_reference.h"
#include "pem_check.h"
#include "reference_conversion.h"

namespace {

int dropped_kind() {
    static const int kind = [] {
        const char* drop = std::getenv("FUZZ_CHECK_DROP");
        return drop != nullptr ? std::atoi(drop) : -1;
    }();
    return kind;
}

// The engine's events in the reference's form.
struct Recorder {
    std::vector<ReferenceEvent>* events;
    static constexpr bool active = true;
    void operator()(const ReadEventAt& e) const {
        if (static_cast<int>(e.kind) == dropped_kind()) return;
        ReferenceEvent r;
        r.kind = static_cast<int>(e.kind);
        r.flag = e.flag;
        r.why = e.why;
        r.field = e.field;
        r.index = e.index;
        r.count = e.count;
        r.value = e.value;
        r.value_y = e.value_y;
        r.x = e.x;
        r.y = e.y;
        r.offset = e.offset;
        r.end = e.end;
        // What only some kinds carry: the rest left as the reference leaves it.
        switch (e.kind) {
            case ReadEvent::line_taken:
                r.index = 0;
                break;
            case ReadEvent::carriage_return:
            case ReadEvent::input_end:
            case ReadEvent::line_cut:
                break;
            case ReadEvent::point:
                break;
            default:
                r.offset = r.end = 0;
                break;
        }
        if (e.kind != ReadEvent::point) r.x = r.y = 0;
        events->push_back(r);
    }
};

// The engine's passes over pem in memory, told to recorders.
bool engine_events(int fd, std::string_view pem, float f, std::vector<ReferenceEvent>& first,
                   std::vector<ReferenceEvent>& second) {
    static auto input = std::make_unique<PemInput>();
    static auto output = std::make_unique<PasOutput>();
    static CoordinateCache cache;
    static Line line;
    first.clear();
    second.clear();
    put_all(fd, pem);
    start_input(*input, fd);
    if (!read_pem_header(*input, line)) return false;
    Extent extent;
    int64_t count = 0;
    gather_extent(*input, line, extent, count, [](const RecordBox&) {}, Recorder{&first});
    put_all(fd, pem);
    start_input(*input, fd);
    read_pem_header(*input, line, [](int, const Line&) {}, Recorder{&second});
    start_output(*output, -1);
    output->discard = true;
    write_pas_file(*input, *output, cache, count, extent, is_wide(extent), f, Recorder{&second});
    return true;
}

// What the passes read from pem: each record's box as the first pass takes it, and
// each record's origin, count and points as the second pass does. The file "reads
// otherwise" when this differs.
struct ReadingSignature {
    std::vector<int64_t>* values;
    static constexpr bool active = true;
    void operator()(const ReadEventAt& e) const {
        if (e.kind == ReadEvent::record_line) {
            static Line copy;
            std::memcpy(copy.text, e.text, static_cast<size_t>(e.length));
            copy.text[e.length] = '\0';
            copy.length = e.length;
            int position = 0;
            const PolyRecord record = read_poly_record(copy, position);
            values->insert(values->end(), {-1, record.box_x1, record.box_y1, record.point_count});
        } else if (e.kind == ReadEvent::point) {
            values->insert(values->end(), {low_16_bits(e.value), low_16_bits(e.value_y)});
        }
    }
};

std::vector<int64_t> reading_of(int fd, std::string_view pem) {
    static auto input = std::make_unique<PemInput>();
    static auto output = std::make_unique<PasOutput>();
    static CoordinateCache cache;
    static Line line;
    std::vector<int64_t> values;
    put_all(fd, pem);
    start_input(*input, fd);
    values.push_back(read_pem_header(*input, line) ? 1 : 0);
    Extent extent;
    int64_t count = 0;
    gather_extent(*input, line, extent, count, [&values](const RecordBox& box) {
        values.insert(values.end(), {box.box_x1, box.box_y1, box.box_x2, box.box_y2});
    });
    values.push_back(-2);
    put_all(fd, pem);
    start_input(*input, fd);
    read_pem_header(*input, line);
    start_output(*output, -1);
    output->discard = true;
    write_pas_file(*input, *output, cache, count, extent, is_wide(extent), 1.0F, ReadingSignature{&values});
    return values;
}

void expect_same_events(const std::vector<ReferenceEvent>& engine, const std::vector<ReferenceEvent>& model,
                        const char* pass) {
    const size_t n = std::min(engine.size(), model.size());
    for (size_t i = 0; i < n; ++i) {
        if (engine[i] == model[i]) continue;
        std::fprintf(stderr, "%s pass, event %zu: engine kind %d field %d index %d count %d value %d offset %llu, "
                             "model kind %d field %d index %d count %d value %d offset %llu\n",
                     pass, i, engine[i].kind, engine[i].field, engine[i].index, engine[i].count, engine[i].value,
                     static_cast<unsigned long long>(engine[i].offset), model[i].kind, model[i].field,
                     model[i].index, model[i].count, model[i].value, static_cast<unsigned long long>(model[i].offset));
        check(false, "the engine's events differ from the model's");
    }
    if (engine.size() != model.size()) {
        std::fprintf(stderr, "%s pass: %zu events from the engine, %zu from the model\n", pass, engine.size(),
                     model.size());
        check(false, "the engine's events differ from the model's");
    }
}

// The summary against the PAS file: records, points, and the bounds of the values.
void expect_summary_of(const PasReading& reading, const CheckSummary& summary, bool mapped) {
    int64_t points = 0;
    int64_t records = 0;
    bool any = false;
    int64_t low_x = 0, high_x = 0, low_y = 0, high_y = 0;
    bool has_points = false;  // a record without points closes on a pair that is none of them
    for (const PasReadItem& item : reading.items) {
        if (item.kind == PasItem::record) {
            ++records;
            points += std::max<int64_t>(item.b - 1, 0);
            has_points = item.b > 1;
        } else if (item.kind == PasItem::pair && has_points) {
            low_x = any ? std::min(low_x, item.a) : item.a;
            high_x = any ? std::max(high_x, item.a) : item.a;
            low_y = any ? std::min(low_y, item.b) : item.b;
            high_y = any ? std::max(high_y, item.b) : item.b;
            any = true;
        }
    }
    check(records == summary.records, "records written");
    check(points == summary.points, "points written");
    if (!mapped || !summary.any_mapped) return;
    check(low_x == summary.low.x && high_x == summary.high.x && low_y == summary.low.y && high_y == summary.high.y,
          "the fill's bounds are the PAS values'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fds[5] = {make_file("a.pem"), make_file("b.pem"), make_file("c.pem"), make_file("d.pem"),
                               make_file("f.pem")};
    static const int events_fd = make_file("e.pem");
    static FILE* sink = std::fopen("/dev/null", "w");
    static auto buffers = std::make_unique<CheckBuffers>();
    static MemoryConversion conversion;
    static PasReading reading;
    static std::vector<ReferenceEvent> engine_first, engine_second, model_first, model_second;

    const PercentAndPem split = split_percent(fuzz_bytes(data, size), true);
    const char* const percent = split.has_percent ? split.percent.c_str() : nullptr;
    const float f = read_fill_fraction(split.percent);

    // The reader's decisions, against the plain model's.
    const bool accepted = engine_events(events_fd, split.pem, f, engine_first, engine_second);
    check(accepted == reference_events(split.pem, f, model_first, model_second), "the version mark");
    expect_same_events(engine_first, model_first, "first");
    expect_same_events(engine_second, model_second, "second");

    for (int fd : fds) put_all(fd, split.pem);
    Report report;
    report.out = sink;
    report.file = "in.pem";
    CheckSummary summary;
    CheckFiles files{fds[0], fds[1], fds[2], fds[3], fds[4], {}};
    check(check_pem(files, percent, report, *buffers, summary), "check failed");
    print_summary(sink, "in.pem", percent, summary, report);

    const RunResult result = conversion.convert(split.pem, f);
    check((result.outcome == RunOutcome::done) == summary.converted, "converted or not");
    if (result.outcome != RunOutcome::done) return 0;
    check(result.records_written == summary.records, "records written");
    read_pas_reference(conversion.pas(), reading);
    check(!reading.items.empty() && reading.items[0].kind == PasItem::tile_count, "the PAS header");
    check(reading.items[0].a == summary.tile_count, "@TILE count");
    expect_summary_of(reading, summary, percent != nullptr);

    // A Ctrl-Z is a warning exactly when the file without it reads otherwise.
    const size_t ctrl_z = split.pem.find('\x1A');
    if (ctrl_z != std::string_view::npos) {
        std::string without(split.pem);
        without.erase(ctrl_z, 1);
        const bool differs = reading_of(events_fd, split.pem) != reading_of(events_fd, without);
        const int kind = static_cast<int>(Finding::ctrl_z);
        check(report.counts[kind] == 1, "one Ctrl-Z finding");
        check((report.warning_counts[kind] > 0) == differs, "a Ctrl-Z is a warning exactly when the file reads otherwise");
    }
    return 0;
}
