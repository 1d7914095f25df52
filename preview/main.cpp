// quendril-preview [--png | --svg] [--size PIXELS] [--region X0,Y0,X1,Y1] [--] PASFILE PICTURE
//
// Draws a PAS Programmed-Fill file, as quendril writes it, into a picture: SVG, or
// PNG (drawn by cairo), as options.h tells. "-" writes the picture to standard
// output. The file is read twice, first to check and measure it, then to draw it (a
// third time for the parts beyond the square), and streamed each time.
//
// The picture goes where it is told and nowhere else: a new or regular file is
// written beside its name and renamed over it only when complete; a symbolic link
// is followed; a device, FIFO or socket is written directly; the PAS file itself is
// refused. Exit status: 0 when the picture is written (warnings, such as a @TILE
// count other than the records, do not change it), 1 after an error, 2 for the
// usage line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "options.h"
#include "picture.h"
#include "progress.h"
#include "convert/pas_format.h"
#include "convert/pem_guard.h"
#include "front_end/fill_fraction.h"
#include "pem_source.h"
#include "system/stable_file.h"
#include "system/console_print.h"
#include "warnings.h"
#ifdef QUENDRIL_PNG
#include "png_picture.h"
#endif

namespace {

int complain(const char* name, const char* reason) {
    print_text(stderr, "quendril-preview: %s: %s\n", name, reason);
    return 1;
}

// What the PEM guard makes of the file's start; other when it cannot be read.
GuardVerdict verdict_of(const char* name) {
    static unsigned char start[PEM_GUARD_LOOK];
    const int64_t got = file_start(name, start, sizeof start);
    return got < 0 ? GuardVerdict::other : guard_verdict(start, static_cast<size_t>(got));
}

int complain_about(const char* pas_name, const ScanError& error) {
    if (error.line > 0) {
        print_text(stderr, "quendril-preview: %s line %ld: %s\n", pas_name, error.line, error.what);
        return 1;
    }
    return complain(pas_name, error.what);
}

// Opens the PAS file for one reading; -1 with reason set when it cannot be opened or
// cannot be read again as it was the first time.
int open_pas(StableInput& pas, const char*& reason) {
    InputFault fault = InputFault::none;
    const int fd = open_reading(pas, fault);
    if (fault == InputFault::not_regular && errno == 0)
        reason = "not a regular file: the picture needs two readings of it";
    else if (fault == InputFault::changed)
        reason = "the file changed while it was drawn";
    else if (fault != InputFault::none)
        reason = std::strerror(errno);
    return fd;
}

struct Preview;

// Opens the file for one reading: the PAS file, or a conversion of the PEM file.
int open_reading_of(Preview& p, const char*& reason);

// Ends a reading: null, or the reason the conversion behind it failed.
const char* close_reading_of(Preview& p, int fd);

struct Preview {
    const char* pas_name = nullptr;
    std::unique_ptr<PemSource> pem;  // a PEM file drawn directly: each reading converts it
    StableInput pas;  // the file as the measuring reading found it
    bool png = false;
    View view;
    Measure measured;
    bool quiet = false;  // no progress line
    Progress progress;
    PictureOutput out;
#ifdef QUENDRIL_PNG
    PngPicture png_picture;
    RowSpread spread;
#endif
    PasScanner scanner;
};

int open_reading_of(Preview& p, const char*& reason) {
    return p.pem ? start_pem_conversion(*p.pem, reason) : open_pas(p.pas, reason);
}

const char* close_reading_of(Preview& p, int fd) {
    if (p.pem) return end_pem_conversion(*p.pem, fd);
    close_handle(fd);
    return nullptr;
}

// The conversion's own failure, when there is one, is the reason a reading failed.
bool reading_ended(Preview& p, int fd, bool ok, ScanError& error) {
    if (const char* reason = close_reading_of(p, fd)) {
        error = ScanError{};
        std::snprintf(error.what, sizeof error.what, "%s", reason);
        return false;
    }
    return ok;
}

// The first reading: the file as quendril writes it, and its bounds.
bool measure(Preview& p, ScanError& error) {
    const char* reason = "";
    const int fd = open_reading_of(p, reason);
    if (fd < 0) {
        std::snprintf(error.what, sizeof error.what, "%s", reason);
        return false;
    }
    start_scan(p.scanner, fd);
    PasEvent event;
    bool ok = true;
    for (PasItem item; ok && (item = next_item(p.scanner, event, error)) != PasItem::end;) {
        if (item == PasItem::fault) ok = false;
        if (item == PasItem::tile_count) p.measured.tile_count = event.tile_count;
        if (item == PasItem::record) ++p.measured.records;
        if (item == PasItem::pair) include_pair(p.measured, event.x, event.y);
        if (item == PasItem::record_end) include_record_end(p.measured, p.scanner.head);
#ifdef QUENDRIL_PNG
        if (item == PasItem::pair) spread_pair(p.spread, event.y);
        if (item == PasItem::record_end) spread_record_end(p.spread);
#endif
    }
    ok = reading_ended(p, fd, ok, error);
    keep_first_reading(p.pas, p.scanner.bytes_read, p.scanner.content);
    p.measured.lf_alone_line = p.scanner.lf_alone_line;
    return ok;
}

// One drawing reading; outside_only for the parts beyond the square.
bool draw(Preview& p, bool outside_only, ScanError& error) {
    const char* reason = "";
    const int fd = open_reading_of(p, reason);
    if (fd < 0) {
        std::snprintf(error.what, sizeof error.what, "%s", reason);
        return false;
    }
    start_scan(p.scanner, fd);
    PasEvent event;
    PasEvent head;
    bool reaches_outside = false;
    bool ok = true;
    for (PasItem item; ok && (item = next_item(p.scanner, event, error)) != PasItem::end;) {
        switch (item) {
            case PasItem::fault:
                ok = false;
                break;
            case PasItem::tile_count:
                break;
            case PasItem::record:
                head = event;
                reaches_outside = false;
#ifdef QUENDRIL_PNG
                if (p.png) png_record(p.png_picture);
#endif
                if (!p.png && !outside_only) svg_record(p.out, head);
                break;
            case PasItem::pair:
                add_progress(p.progress, 1);
                reaches_outside = reaches_outside || outside_square(event.x, event.y);
#ifdef QUENDRIL_PNG
                if (p.png) png_pair(p.png_picture, event.x, event.y);
#endif
                if (!p.png && !outside_only) svg_pair(p.out, event.x, event.y);
                break;
            case PasItem::record_end:
#ifdef QUENDRIL_PNG
                if (p.png && (!outside_only || reaches_outside)) png_record_end(p.png_picture);
#endif
                if (!p.png && !outside_only) svg_record_end(p.out);
                if (!p.png && outside_only && reaches_outside) svg_beyond(p.out, head);
                break;
            case PasItem::end:
                break;
        }
    }
    ok = reading_ended(p, fd, ok, error);
    // Every drawing reading must take the bytes that the measuring one took.
    if (ok && !reading_matches(p.pas, p.scanner.bytes_read, p.scanner.content)) {
        error = ScanError{};
        std::snprintf(error.what, sizeof error.what, "the file changed while it was drawn");
        return false;
    }
    return ok;
}

// Draws the whole picture into p.out.
bool draw_picture(Preview& p, ScanError& error) {
    const View& view = p.view;
    const int64_t readings = p.measured.outside > 0 ? 2 : 1;
    start_progress(p.progress, !p.quiet, p.pas_name, p.measured.pairs * readings);
    if (!p.png) {
        svg_begin(p.out, view, p.measured);
        if (!draw(p, false, error)) return false;
        svg_outlines(p.out, view);
        if (p.measured.outside > 0) {
            svg_begin_beyond(p.out);
            if (!draw(p, true, error)) return false;
            svg_end_beyond(p.out, view);
        }
        svg_end(p.out);
        return true;
    }
#ifdef QUENDRIL_PNG
    if (!png_begin(p.png_picture, view, p.measured.pairs, PngLayout{drawing_threads(), 0, &p.spread, false})) {
        png_end(p.png_picture, p.out);
        const PngSize size = png_size(view);
        std::snprintf(error.what, sizeof error.what, "cairo cannot make a picture of %d by %d pixels", size.width,
                      size.height);
        return false;
    }
    bool ok = draw(p, false, error);
    if (ok && p.measured.outside > 0) {
        png_begin_outside(p.png_picture);
        ok = draw(p, true, error);
    }
    // A failed write is told by the caller, naming the picture and the system's reason.
    if (!png_end(p.png_picture, p.out) && ok && !p.out.failed) {
        std::snprintf(error.what, sizeof error.what, "cairo cannot write the PNG");
        return false;
    }
    return ok;
#else
    std::snprintf(error.what, sizeof error.what, "PNG pictures are not built in (cairo was missing)");
    return false;
#endif
}

// The part of the plane drawn, and its scale, as the options ask.
View asked_view(const Measure& measured, const PreviewOptions& o) {
    View view = view_of(measured);
    if (o.region) view = View{o.x0, o.y0, o.x1 - o.x0, o.y1 - o.y0, 0};
    return o.size > 0 ? sized(view, o.size) : view;
}

}  // namespace

int main(int argc, char** argv) {
    program_arguments(argc, argv);
    end_on_failed_allocation("quendril-preview", 1);
    PreviewOptions options;
    char message[512];
    switch (read_command_line(argc, argv, options, message, sizeof message)) {
        case CommandLine::help:
            print_help();
            return std::fflush(stdout) == 0 ? 0 : 2;
        case CommandLine::version:
            std::fputs(PREVIEW_VERSION, stdout);
            return std::fflush(stdout) == 0 ? 0 : 2;
        case CommandLine::fault:
            std::fprintf(stderr, "quendril-preview: %s\n%s", message, PREVIEW_USAGE);
            return 2;
        case CommandLine::refused:
            std::fprintf(stderr, "quendril-preview: %s\n", message);
            return 1;
        case CommandLine::run:
            break;
    }
    auto p = std::make_unique<Preview>();
    p->pas_name = options.pas_name;
    p->pas.name = options.pas_name;
    if (options.percent != nullptr) {
        p->pem = std::make_unique<PemSource>();
        p->pem->pem.name = options.pas_name;
        p->pem->fill_fraction = read_fill_fraction(options.percent);
    }
    const char* target = options.target;
    const bool to_standard_output = options.to_standard_output;
    p->png = options.png;
    p->quiet = options.quiet;

    ScanError error;
    if (!measure(*p, error)) {
        // A PEM file parts from a PAS file by its second or third line at the latest
        // (PAS has an empty line, then "@SYSENV 0"), a PAS file cut short by its fourth:
        // there the PEM guard's reading decides.
        const bool header = !p->pem && error.line >= 1 && error.line <= PAS_HEADER_LINES;
        const GuardVerdict verdict = header ? verdict_of(p->pas_name) : GuardVerdict::other;
        if (verdict == GuardVerdict::pem && error.line < PAS_HEADER_LINES)
            return complain(p->pas_name,
                            "this is a PEM file, not a PAS file: convert it with quendril first, or draw it at a "
                            "percent: quendril-preview PEMFILE PERCENT PICTURE");
        if (verdict == GuardVerdict::cut_pas)
            std::snprintf(error.what, sizeof error.what, "the file ends within its PAS header: a PAS file cut short");
        return complain_about(p->pas_name, error);
    }
    p->view = asked_view(p->measured, options);
#ifdef QUENDRIL_PNG
    if (p->png && !png_reaches(p->view, p->measured)) {
        return complain(p->pas_name,
                        "at this --size the points lie too far beyond the --region for cairo to draw: "
                        "draw a larger region or a smaller picture");
    }
#endif

    OutputFile output;
    if (to_standard_output) {
        // As cat does: standard output that is the PAS file would be read back.
        if (is_input_file(p->pem ? p->pem->pem : p->pas, STANDARD_OUTPUT)) {
            return complain(p->pas_name, "input file is output file");
        }
        p->out.fd = STANDARD_OUTPUT;
    } else {
        const FileIdentity& drawn = p->pem ? p->pem->pem.identity : p->pas.identity;
        switch (open_checked_output(output, target, &drawn, guard_protects, PEM_GUARD_LOOK)) {
            case OutputRefusal::none:
                break;
            case OutputRefusal::is_input:
                return complain(target, p->pem ? "is the PEM file itself: refused" : "is the PAS file itself: refused");
            case OutputRefusal::kept:
                return complain(target, "holds a PEM file: refused");
            case OutputRefusal::failed:
                return complain(target, std::strerror(errno));
        }
        p->out.fd = output.handle;
    }
    const bool drawn = draw_picture(*p, error);
    end_progress(p->progress);
    const bool written = flush_picture(p->out);
    if (!drawn || !written) {
        if (!to_standard_output) abandon_output(output);
        if (!drawn) return complain_about(p->pas_name, error);
        return complain(to_standard_output ? "standard output" : target, std::strerror(p->out.error));
    }
    if (!to_standard_output && !commit_output(output)) return complain(target, std::strerror(errno));

    print_warnings(p->pas_name, p->measured);
    return 0;
}
