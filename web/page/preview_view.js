// The preview's view and drawing, shared by the page and its worker. A view maps a
// point (x, y) of the fill square, y growing upward, onto the canvas pixel
// ((x - ox) * k, (oy - y) * k). The colours and widths are the preview's own, from
// the module (pictureStyle).
export const SQUARE = 1024;

// The kinds of the items that the module's qw_preview_next hands over, three numbers
// each, as quendril_web.h's PreviewItem names them.
export const ITEM = Object.freeze({ record: 1, pair: 2, recordEnd: 3 });

// The view that shows the picture's extent (left, bottom, width, height) whole.
export function fitView(extent, width, height) {
  const [left, bottom, w, h] = extent;
  const k = Math.min(width / w, height / h);
  return { ox: left + w / 2 - width / (2 * k), oy: bottom + h / 2 + height / (2 * k), k };
}

export function toSquare(view, px, py) {
  return { x: view.ox + px / view.k, y: view.oy - py / view.k };
}

// The view zoomed by factor around the canvas pixel (px, py), which stays in place.
export function zoomAt(view, px, py, factor) {
  const { x, y } = toSquare(view, px, py);
  const k = Math.min(Math.max(view.k * factor, 1e-4), 1e4);
  return { ox: x - px / k, oy: y + py / k, k };
}

export function panBy(view, dx, dy) {
  return { ox: view.ox - dx / view.k, oy: view.oy + dy / view.k, k: view.k };
}

// The look of the picture from qw_picture_style's numbers; outlinePixels(k) is the
// outline's width at k pixels per unit.
export function pictureStyle(numbers, outlinePixels) {
  const colour = (i) => `rgba(${numbers[4 * i]}, ${numbers[4 * i + 1]}, ${numbers[4 * i + 2]}, ${numbers[4 * i + 3]})`;
  return {
    background: colour(0), frame: colour(1), fill: colour(2), outline: colour(3),
    outsideFill: colour(4), outsideOutline: colour(5), framePixels: numbers[24], outlinePixels,
  };
}

// The picture is drawn in two layers, so that it ends with every outline above every
// fill however the polygons overlap: fills (with the background and the square's
// frame beneath them) and outlines (transparent elsewhere). Returns what drawItems needs.
export function beginPicture(fills, outlines, view, width, height, style) {
  fills.fillStyle = style.background;
  fills.fillRect(0, 0, width, height);
  const px = (x) => (x - view.ox) * view.k;
  const py = (y) => (view.oy - y) * view.k;
  fills.strokeStyle = style.frame;
  fills.lineWidth = style.framePixels;
  fills.strokeRect(px(0), py(SQUARE), SQUARE * view.k, SQUARE * view.k);
  outlines.clearRect(0, 0, width, height);
  outlines.lineJoin = 'round';
  outlines.lineWidth = style.outlinePixels(view.k);
  const outside = new Path2D();
  outside.rect(0, 0, width, height);
  outside.rect(px(0), py(SQUARE), SQUARE * view.k, SQUARE * view.k);
  return { fills, outlines, style, px, py, outside, open: false, first: true, pairs: 0 };
}

// Draws the items the module handed over: (record, index, pairs) for a record's
// start, (pair, x, y) for a pair, (recordEnd, reaches_outside, 0) for its end.
// state.pairs counts the pairs drawn.
export function drawItems(state, items, count) {
  const { fills, outlines } = state;
  // Each record is each layer's own path, made anew: no path object per record.
  for (let i = 0; i < 3 * count; i += 3) {
    const kind = items[i];
    if (kind === ITEM.pair) {
      const x = state.px(items[i + 1]);
      const y = state.py(items[i + 2]);
      if (state.first) {
        fills.moveTo(x, y);
        outlines.moveTo(x, y);
      } else {
        fills.lineTo(x, y);
        outlines.lineTo(x, y);
      }
      state.first = false;
      state.pairs++;
    } else if (kind === ITEM.record) {
      fills.beginPath();
      outlines.beginPath();
      state.open = true;
      state.first = true;
    } else if (kind === ITEM.recordEnd && state.open) {
      fills.closePath();
      outlines.closePath();
      paint(state, state.style.fill, state.style.outline);
      if (items[i + 1] === 1) {
        // The parts beyond the square again, in the warning colours.
        fills.save();
        outlines.save();
        fills.clip(state.outside, 'evenodd');
        outlines.clip(state.outside, 'evenodd');
        paint(state, state.style.outsideFill, state.style.outsideOutline);
        fills.restore();
        outlines.restore();
      }
      state.open = false;
    }
  }
}

function paint({ fills, outlines }, fill, outline) {
  fills.fillStyle = fill;
  fills.fill();
  outlines.strokeStyle = outline;
  outlines.stroke();
}
