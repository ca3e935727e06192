// Types of the layerblend package's main entry (src/layerblend.js in
// browsers, src/node.js in node).

/** RGBA bytes, 4 per pixel, rows from the top. */
export type PixelBytes = Uint8ClampedArray | Uint8Array;

/** A picture: an ImageData, or any object with the same three fields. */
export interface Picture {
  data: PixelBytes;
  width: number;
  height: number;
}

/** What compositeLayers and blend return: a new picture and where it lies. */
export interface Composite {
  data: Uint8ClampedArray;
  width: number;
  height: number;
  bounds: Rect;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A BlendMode value (0 to 18; any other int32 means Normal), a mode name in any spelling, or a composite-op name. */
export type Mode = number | string;

export interface Layer {
  /** The layer's pixels: a picture, or RGBA bytes with width and height given here. */
  pixels: Picture | PixelBytes;
  width?: number;
  height?: number;
  /** Top-left corner, y pointing down; default 0. */
  x?: number;
  y?: number;
  /** Default Normal. */
  mode?: Mode;
  /** A finite number from 0 to 1 (default 1), applied to a copy of the alpha with ScaleAlpha. */
  opacity?: number;
}

export interface BlendOptions {
  x?: number;
  y?: number;
  opacity?: number;
}

/** [r, g, b, a], each an integer from 0 to 255. */
export type Pixel = ArrayLike<number>;

/** A failure the library raised through its host: typeName is the .NET-style exception name. */
export class LayerblendError extends Error {
  constructor(typeName: string, message: string);
  readonly name: 'LayerblendError';
  readonly typeName: string;
}

/** The JavaScript host over the module's memory (host.js); for callers that build their own views. */
export interface Host {
  readonly memory: WebAssembly.Memory;
  readonly bytes: Uint8Array;
  readonly dv: DataView;
  readonly liveBlocks: number;
  readonly liveHandles: number;
  allocate(bytes: number): number;
  free(address: number): void;
  call(fn: (...args: any[]) => any, ...args: unknown[]): unknown;
  makeView(buffer: number, length: number, minIndex?: number, maxIndex?: number): number;
  readView(address: number): { buffer: number; length: number; minIndex: number; maxIndex: number; allocator: number };
  disposeView(address: number): void;
  releaseOwned(viewAddress: number): void;
  runAsJob<T>(f: () => T): T;
  withholdService(name: string): void;
  forbidRead(view: number): void;
  forbidWrite(view: number): void;
  initialize(): void;
}

export class Layerblend {
  private constructor();
  readonly instance: WebAssembly.Instance;
  readonly host: Host;
  /** Every entry point by its readable name, e.g. entries.PixelBlends_Multiply. */
  readonly entries: Record<string, (...args: any[]) => any>;
  readonly modes: readonly string[];
  /** Bytes of module memory held now; it grows with the largest call and never shrinks. */
  readonly memoryBytes: number;
  blendPixel(mode: Mode, backdrop: Pixel, source: Pixel): [number, number, number, number];
  blend(mode: Mode, backdrop: Picture, source: Picture, options?: BlendOptions): Composite;
  compositeLayers(layers: readonly Layer[], options?: { region?: Rect }): Composite;
  flipVertically<P extends Picture>(picture: P): P;
  scaleAlpha<P extends PixelBytes | Picture>(pixels: P, opacity: number): P;
}

/** Loads the module: bytes, a compiled module, a Response or a URL (default: layerblend.wasm beside the package). */
export function load(source?: BufferSource | WebAssembly.Module | Response | URL | string): Promise<Layerblend>;

/** The BlendMode value of a mode; a RangeError or TypeError for anything else. */
export function modeValue(mode: Mode): number;

/** Mode names by value: 'Normal' ... 'Divide'. */
export const MODE_NAMES: readonly string[];
/** Mode names for people by value: 'Color Dodge'. */
export const MODE_LABELS: readonly string[];
/** OpenRaster composite-op names by value: 'svg:src-over' ... 'layerblend:divide'. */
export const OP_NAMES: readonly string[];
/** The thirteen host services, in the order the library resolves them. */
export const SERVICE_NAMES: readonly string[];
/** The most pixels one canvas may have (the library counts its bytes in 32 bits). */
export const MAX_CANVAS_PIXELS: number;
