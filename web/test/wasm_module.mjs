// The node build of the WebAssembly module, with its functions wrapped for the tests.
import { createRequire } from 'node:module';
import path from 'node:path';

export function loadModule(buildDir) {
  const require = createRequire(import.meta.url);
  const create = require(path.resolve(buildDir, 'web-node', 'quendril_web_node.js'));
  return create();
}

// The functions the page calls, taking and giving JavaScript strings.
export function wrap(module) {
  const text = (name, args) => module.UTF8ToString(module.ccall(name, 'number', args.map(() => 'string'), args));
  return {
    convert: (infile, outfile, percent) => text('qw_convert', [infile, outfile, percent]),
    check: (infile, percent) => {
      const output = percent === null
        ? module.UTF8ToString(module.ccall('qw_check', 'number', ['string', 'number'], [infile, 0]))
        : text('qw_check', [infile, percent]);
      return { output, status: module.ccall('qw_check_status', 'number', [], []),
               pasFile: module.ccall('qw_check_pas_file', 'number', [], []) === 1,
               warnings: module.ccall('qw_check_warnings', 'number', [], []) };
    },
    fileLine: (file, number) =>
      module.UTF8ToString(module.ccall('qw_file_line', 'number', ['string', 'number'], [file, number])),
    previewOpen: (file) => module.ccall('qw_preview_open', 'boolean', ['string'], [file]),
    previewError: () => module.UTF8ToString(module.ccall('qw_preview_error', 'number', [], [])),
    previewMeasure: () => Array.from(new Float64Array(module.HEAPF64.buffer, module._qw_preview_measure(), 7)),
    previewStart: () => module.ccall('qw_preview_start', 'boolean', [], []),
    // The items of the next batch as [kind, a, b] triples, or the count when it is not positive.
    previewNext: () => {
      const count = module._qw_preview_next();
      if (count <= 0) return count;
      const items = new Float64Array(module.HEAPF64.buffer, module._qw_preview_items(), 3 * count);
      return Array.from({ length: count }, (_, i) => Array.from(items.subarray(3 * i, 3 * i + 3)));
    },
    pictureStyle: () => Array.from(new Float64Array(module.HEAPF64.buffer, module._qw_picture_style(), 25)),
    outlinePixels: (scale) => module._qw_outline_pixels(scale),
    recordLine: (pemfile, index) => module.ccall('qw_record_line', 'number', ['string', 'number'], [pemfile, index]),
    polygonAt: (x, y, pemfile = '') =>
      module.UTF8ToString(module.ccall('qw_polygon_at', 'number', ['number', 'number', 'string'], [x, y, pemfile])),
  };
}
