// Rectangles {x, y, width, height} in picture coordinates (y down), for the
// API's layer placement.

// The smallest rectangle holding every non-empty one; (0, 0, 0, 0) for none.
export function union(rects) {
  const r = rects.filter((q) => q.width > 0 && q.height > 0);
  if (r.length === 0) return { x: 0, y: 0, width: 0, height: 0 };
  const x = Math.min(...r.map((q) => q.x));
  const y = Math.min(...r.map((q) => q.y));
  return { x, y, width: Math.max(...r.map((q) => q.x + q.width)) - x, height: Math.max(...r.map((q) => q.y + q.height)) - y };
}
