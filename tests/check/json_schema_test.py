#!/usr/bin/env python3
"""quendril-check --format=json against its schema, one row per case.

    json_schema_test.py QUENDRIL_CHECK SCHEMA

Each row is a file and the arguments; its document must be valid (or, for the
broken rows, a valid document spoiled on purpose must be refused), its exit status
the same as the default format's, and standard output nothing but the document.
The kinds the tool counts must be those of the schema and of the manual's list.
Needs Debian's python3-jsonschema.
"""
import copy
import json
import os
import subprocess
import sys
import tempfile

import jsonschema

check, schema_path = sys.argv[1], sys.argv[2]
with open(schema_path, encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

HEADER = b"@VERSION 10000\nh2\nh3\nh4\nh5\n"


def poly(points, box=(0, 0, 100, 100)):
    fields = ["@POLY"] + ["0"] * 9 + [str(v) for v in box] + ["0"] * 13 + [str(len(points) // 2)]
    return (" ".join(fields + [str(v) for v in points]) + "\n").encode()


LONG = poly([i % 100 for i in range(700)])  # over the line limit, splittable

ROWS = [
    # name, file name (bytes), content, arguments before the file, after it
    ("clean with a percent", b"clean.pem", HEADER + poly([1, 2, 3, 4]), [], ["50"]),
    ("findings, no percent", b"odd.pem", HEADER + poly([1, 2, 3, 4]).replace(b" 3 ", b"  3 "), [], []),
    ("a percent that is text", b"p.pem", HEADER + poly([1, 2]), [], ["--", "+INF"]),
    ("byte-order mark with --fix", b"bom.pem", b"\xef\xbb\xbf" + HEADER + poly([1, 2]), ["--fix", "bom-out.pem"], []),
    ("a long line's fix", b"long.pem", HEADER + LONG, [], ["50"]),
    ("UTF-16", b"utf16.pem", b"\xff\xfe" + (HEADER + poly([1, 2])).decode().encode("utf-16-le"), [], []),
    ("not UTF-8 in name and text", b"caf\xe9.pem", HEADER + poly([1, 2]).replace(b" 1 2", b" 1\xe9 2"), [], []),
    ("refused version", b"v.pem", b"@VERSION 9\n", [], []),
]


def run(args, cwd):
    return subprocess.run([check] + args, cwd=cwd, capture_output=True)


failures = []
with tempfile.TemporaryDirectory() as work:
    workb = os.fsencode(work)
    documents = {}
    for name, file_name, content, before, after in ROWS:
        with open(os.path.join(workb, file_name), "wb") as f:
            f.write(content)
        file_arg = os.fsdecode(file_name)
        gnu = run([a for a in before if a != "--fix" and not a.endswith("-out.pem")] + [file_arg] + after, work)
        for out in [a for a in before if a.endswith("-out.pem")]:
            if os.path.exists(os.path.join(work, out)):
                os.remove(os.path.join(work, out))
        js = run(["--format=json"] + before + [file_arg] + after, work)
        try:
            document = json.loads(js.stdout.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError) as e:
            failures.append(f"{name}: standard output is not one JSON document: {e}")
            continue
        errors = sorted(validator.iter_errors(document), key=str)
        if errors:
            failures.append(f"{name}: invalid: {errors[0].message} at {list(errors[0].absolute_path)}")
        if js.returncode != gnu.returncode or document.get("status") != js.returncode:
            failures.append(f"{name}: status {js.returncode} (document {document.get('status')}), "
                            f"default format {gnu.returncode}")
        if document.get("file") != file_name.decode("latin-1") and b"\xe9" in file_name:
            failures.append(f"{name}: the name's byte not written as \\u00E9: {document.get('file')!r}")
        documents[name] = document

    # Bytes that are not UTF-8 in quoted text come out as the byte read as Latin-1.
    odd = documents.get("not UTF-8 in name and text")
    if odd is not None and not any("1\u00e9" in f["message"] for f in odd["findings"]):
        failures.append("not UTF-8: the field's byte is not written as \\u00E9")
    # The fixes are told with their findings.
    for name, kind in (("byte-order mark with --fix", "byte-order-mark"), ("a long line's fix", "line-too-long"),
                       ("UTF-16", "utf-16-text")):
        document = documents.get(name)
        if document is not None and not any(f["kind"] == kind and "fix" in f for f in document["findings"]):
            failures.append(f"{name}: no fix told with the {kind} finding")

    # A file that cannot be read: status 2, the reason on standard error, nothing on standard output.
    os.mkdir(os.path.join(work, "folder.pem"))
    r = run(["--format=json", "folder.pem"], work)
    if r.returncode != 2 or r.stdout != b"" or b"folder.pem" not in r.stderr:
        failures.append(f"a folder: status {r.returncode}, output {r.stdout[:80]!r}")

    # Every kind the tool counts is the schema's and the manual's, and no other.
    kinds = set(documents["clean with a percent"]["counts"])
    if kinds != set(schema["$defs"]["kind"]["enum"]):
        failures.append(f"the schema's kinds differ from the tool's: {sorted(kinds ^ set(schema['$defs']['kind']['enum']))}")
    manual = os.path.join(os.path.dirname(os.path.abspath(schema_path)), "..", "man", "quendril-check.1")
    with open(manual, encoding="utf-8") as f:
        section = f.read().split(".SH FINDING KINDS", 1)[-1].split(".SH ", 1)[0]
    listed = {line[3:].strip() for line in section.splitlines() if line.startswith(".B ")}
    if kinds != listed:
        failures.append(f"the manual's kinds differ from the tool's: {sorted(kinds ^ listed)}")

    # Broken documents must be refused: the schema is no rubber stamp.
    base = documents["findings, no percent"]
    broken = []
    d = copy.deepcopy(base); d["findings"][0]["line"] = "six"; broken.append(("a line as text", d))
    d = copy.deepcopy(base); del d["counts"]["empty-field"]; broken.append(("a kind's count missing", d))
    d = copy.deepcopy(base); d["findings"][0]["kind"] = "empty field"; broken.append(("a kind not named", d))
    d = copy.deepcopy(base); d["summary"]["records"] = -1; broken.append(("a negative count", d))
    d = copy.deepcopy(base); del d["summary"]; broken.append(("no summary", d))
    for name, d in broken:
        if validator.is_valid(d):
            failures.append(f"broken document accepted: {name}")

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print(f"{len(ROWS)} documents valid, {len(broken)} broken ones refused")
