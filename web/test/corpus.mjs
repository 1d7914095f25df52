// The inputs that the module must convert and check as the native programs do: the
// cross-platform identity corpus (tests/identity/generate_corpus.py's inputs, each
// at the percent its manifest gives, the bundled example and the benchmark's
// reference input), inputs made by the benchmark's generator in several shapes, and
// the kept fuzz corpora of the conversion and the check, which hold the format's odd
// corners. Each case is { path, percents }: the percents it is converted at.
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

// The identity corpus's inputs made in folder, as the identity check makes them.
function identityCorpus(source, folder) {
  const run = spawnSync('python3', [path.join(source, 'tests', 'identity', 'generate_corpus.py'), folder]);
  if (run.status !== 0) throw new Error(`generate_corpus.py: ${run.stderr}`);
  return fs.readFileSync(path.join(folder, 'manifest'), 'latin1').split('\n').filter((line) => line !== '').map((line) => {
    const [name, percent] = line.split(' ');
    return { path: path.join(folder, name), percents: [percent] };
  });
}

// everyPercent: the percents the example and the reference input are converted at.
export function corpus(source, nativeBuild, work, everyPercent) {
  const cases = [
    { path: path.join(source, 'examples', 'example.pem'), percents: [...everyPercent, '95'] },
    { path: path.join(source, 'bench', 'reference.pem'), percents: [...everyPercent, '95', '37.5'] },
    ...identityCorpus(source, path.join(work, 'identity')),
  ];
  const some = (i) => [everyPercent[i % everyPercent.length]];
  GENERATED.forEach((args, i) => {
    const file = path.join(work, `generated-${i}.pem`);
    const run = spawnSync(path.join(nativeBuild, 'generate_pem'), args, { maxBuffer: 1 << 28 });
    if (run.status !== 0) throw new Error(`generate_pem ${args.join(' ')}: ${run.stderr}`);
    fs.writeFileSync(file, run.stdout);
    cases.push({ path: file, percents: i === 0 ? everyPercent : some(i) });
  });
  for (const folder of ['conversion', 'check'].map((f) => path.join(source, 'fuzz', 'corpus', f))) {
    fs.readdirSync(folder).sort().forEach((name, i) => {
      const file = path.join(folder, name);
      if (fs.statSync(file).isFile()) cases.push({ path: file, percents: some(i) });
    });
  }
  return cases;
}
