// The inputs that the module must convert and check as the native programs do: the
// bundled example, the benchmark's reference input, inputs made by the benchmark's
// generator in several shapes, and the kept fuzz corpora of the conversion and the
// check, which hold the format's odd corners. When the repository holds the
// cross-platform identity corpus (tests/identity/), its inputs are taken as well.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// generate_pem's arguments: SIZE SEED [LINE_LENGTH [MIN MAX [MAX_COORDINATE]]].
const GENERATED = [
  ['20000', '1'],
  ['60000', '2', '1985'],
  ['40000', '3', '30', '1', '3'],
  ['--outlines', '80000', '4'],
  ['30000', '5', '75', '3', '40', '30000'],
  ['200000', '6'],
];

export function corpus(source, nativeBuild, work) {
  const cases = [
    { path: path.join(source, 'examples', 'example.pem'), everyPercent: true },
    { path: path.join(source, 'bench', 'reference.pem'), everyPercent: true },
  ];
  GENERATED.forEach((args, i) => {
    const file = path.join(work, `generated-${i}.pem`);
    const run = spawnSync(path.join(nativeBuild, 'generate_pem'), args, { maxBuffer: 1 << 28 });
    if (run.status !== 0) throw new Error(`generate_pem ${args.join(' ')}: ${run.stderr}`);
    fs.writeFileSync(file, run.stdout);
    cases.push({ path: file, everyPercent: i === 0 });
  });
  const folders = [path.join(source, 'tests', 'identity'), ...['conversion', 'check'].map((f) => path.join(source, 'fuzz', 'corpus', f))];
  for (const folder of folders) {
    if (!fs.existsSync(folder)) continue;
    for (const name of fs.readdirSync(folder).sort()) {
      const file = path.join(folder, name);
      if (fs.statSync(file).isFile() && !/\.(md|txt|json|sh|py|cpp|h)$/.test(name)) cases.push({ path: file, everyPercent: false });
    }
  }
  return cases;
}
