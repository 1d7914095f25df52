// The preview's view and drawing, shared by the page and its worker. A view maps a
// point (x, y) of the fill square, y growing upward, onto the canvas pixel
// ((x - ox) * k, (oy - y) * k). The colours are the preview's own.
export const SQUARE = 1024;
const BACKGROUND = '#ffffff';
const FRAME = '#7f7f7f';
const FILL = 'rgba(107, 174, 214, 0.5)';
const OUTLINE = '#08306b';
const OUTSIDE_FILL = 'rgba(230, 85, 13, 0.8)';
const OUTSIDE_OUTLINE = '#a63603';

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

// Draws the background and the square's frame; returns what drawRecords needs.
export function beginPicture(ctx, view, width, height) {
  ctx.fillStyle = BACKGROUND;
  ctx.fillRect(0, 0, width, height);
  const px = (x) => (x - view.ox) * view.k;
  const py = (y) => (view.oy - y) * view.k;
  ctx.strokeStyle = FRAME;
  ctx.lineWidth = 1;
  ctx.strokeRect(px(0), py(SQUARE), SQUARE * view.k, SQUARE * view.k);
  const outside = new Path2D();
  outside.rect(0, 0, width, height);
  outside.rect(px(0), py(SQUARE), SQUARE * view.k, SQUARE * view.k);
  ctx.lineJoin = 'round';
  return { view, px, py, outside, open: false, first: true };
}

// Draws the items the module handed over: triples of (1, index, pairs) for a record's
// start, (2, x, y) for a pair, (3, reaches_outside, 0) for its end.
export function drawItems(ctx, state, items, count) {
  // Each record is the context's own path, made anew: no path object per record.
  for (let i = 0; i < 3 * count; i += 3) {
    const kind = items[i];
    if (kind === 2) {
      const x = state.px(items[i + 1]);
      const y = state.py(items[i + 2]);
      if (state.first) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
      state.first = false;
    } else if (kind === 1) {
      ctx.beginPath();
      state.open = true;
      state.first = true;
    } else if (kind === 3 && state.open) {
      ctx.closePath();
      paint(ctx, FILL, OUTLINE);
      if (items[i + 1] === 1) {
        // The parts beyond the square again, in the warning colour.
        ctx.save();
        ctx.clip(state.outside, 'evenodd');
        paint(ctx, OUTSIDE_FILL, OUTSIDE_OUTLINE);
        ctx.restore();
      }
      state.open = false;
    }
  }
}

function paint(ctx, fill, outline) {
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.strokeStyle = outline;
  ctx.lineWidth = 1.5;
  ctx.stroke();
}
