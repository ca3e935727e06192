// Types of the layerblend package's document library ('layerblend/documents').
import type { Layerblend, Mode } from './index.js';

/** Straight RGBA, rows from the top. */
export interface Picture {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

export const ErrorKind: {
  readonly Argument: 'Argument';
  readonly BadInput: 'BadInput';
  readonly Library: 'Library';
  readonly Cancelled: 'Cancelled';
};
export type ErrorKind = (typeof ErrorKind)[keyof typeof ErrorKind];

/** Every failure of the readers: one line naming the file (and the entry or layer) and the problem. */
export class DocumentError extends Error {
  constructor(kind: ErrorKind, message: string);
  readonly name: 'DocumentError';
  readonly kind: ErrorKind;
}

export const DEFAULT_MAX_PIXELS: number;
export const LIBRARY_MAX_PIXELS: number;

export const Format: { readonly OpenRaster: 'OpenRaster'; readonly Photoshop: 'Photoshop' };
export type Format = (typeof Format)[keyof typeof Format];

/** The mode of a Photoshop group whose layers composite straight into its parent. */
export const PASS_THROUGH: 'Pass Through';

export interface OpenOptions {
  /** The largest picture (a layer, a group, the image) to decode or create; default 8192 x 8192. */
  maxPixels?: number;
}

export interface FlattenOptions {
  /** Composite an unknown composite-op or blend key as Normal instead of refusing the document. */
  unknownOpAsNormal?: boolean;
  /** Draw a Photoshop layer without a feature that cannot be drawn instead of refusing the document. */
  ignoreUnsupported?: boolean;
}

/** A layer or group as the document lists it; children bottom first. */
export interface DocumentNode {
  readonly id: number;
  isGroup: boolean;
  name: string;
  /** A layer's PNG in the stack, or its Photoshop record ("record 3"). */
  src: string;
  x: number;
  y: number;
  /** A layer's size from its header (0 x 0: no pixels). */
  width?: number;
  height?: number;
  /** The composite-op, or Photoshop's mode name, as stored. */
  op: string;
  mode: number;
  opKnown: boolean;
  opacity: number;
  visible: boolean;
  /** What cannot be drawn ("clipping mask"). */
  features: string[];
  children: DocumentNode[];
}

export interface Stack {
  width: number;
  height: number;
  where: string;
  root: DocumentNode;
}

export class LayeredDocument {
  private constructor();
  readonly format: Format;
  readonly name: string;
  readonly width: number;
  readonly height: number;
  readonly stack: Stack;
  /** Every node by id: each before its contents, the topmost first. */
  readonly nodes: DocumentNode[];
  readonly decodedBytes: number;
  node(id: number): DocumentNode;
  parentOf(node: DocumentNode): DocumentNode | null;
  /** A layer's pixels as stored (a Photoshop mask folded into alpha, no opacity), decoded once. */
  pixels(node: DocumentNode): Picture;
  /** Forgets decoded pixels. */
  forget(): void;
  flattenStack(options?: FlattenOptions, mode?: { id: number; mode: Mode | typeof PASS_THROUGH } | null): { stack: Stack; warnings: string[] };
  visibleLayers(options?: FlattenOptions): number;
  flatten(
    lb: Layerblend,
    options?: FlattenOptions & { step?: () => Promise<void>; onLayer?: (node: DocumentNode) => void },
  ): Promise<{ image: Picture; warnings: string[] }>;
  describe(node: DocumentNode): string;
  setVisible(id: number, visible: boolean): void;
  setMode(id: number, mode: Mode | typeof PASS_THROUGH): void;
  setOpacity(id: number, opacity: number): void;
  setPosition(id: number, x: number, y: number): void;
  move(id: number, targetId: number, where: 'above' | 'below' | 'into'): void;
  /** Adds a picture as the topmost layer; returns its id. */
  addPicture(picture: Picture, name: string, x?: number, y?: number): number;
  /** The document as an OpenRaster file that `layerblend flatten` flattens to the same picture. */
  exportOra(options?: FlattenOptions): Promise<Uint8Array>;
}

/** Opens an OpenRaster (.ora) or Photoshop (PSD, PSB) document from its bytes; `name` names it in errors. */
export function openDocument(bytes: Uint8Array, name: string, options?: OpenOptions): LayeredDocument;
/** A document of one picture, the image its size. */
export function pictureDocument(picture: Picture, name: string): LayeredDocument;

export function previewScale(width: number, height: number, size: number): number;
export function previewFlatten(
  stack: Stack,
  pixels: (node: DocumentNode) => Picture,
  lb: Layerblend,
  scale: number,
  limits: object,
  cache?: Map<string, Picture>,
): Promise<Picture>;

export function isPng(bytes: Uint8Array): boolean;
export function readPngSize(bytes: Uint8Array, where: string): { width: number; height: number };
export function decodePng(bytes: Uint8Array, where: string, limits?: object): Picture;
export function encodePng(picture: { width: number; height: number; data: Uint8Array | Uint8ClampedArray }): Promise<Uint8Array>;
export function writeOra(stack: Stack, pngOf: (node: DocumentNode) => Promise<Uint8Array> | Uint8Array): Promise<Uint8Array>;

export class InflateError extends Error {}
export function inflate(
  input: Uint8Array,
  size: number,
  options?: { zlib?: boolean },
): { output: Uint8Array; produced: number; status: 'end' | 'overflow' | 'truncated'; consumed: number };
export function crc32(bytes: Uint8Array, start?: number, end?: number, crc?: number): number;

export class ZipArchive {
  constructor(bytes: Uint8Array, name: string);
  readonly name: string;
  readonly entries: Map<string, { name: string; method: number; crc: number; compressed: number; uncompressed: number }>;
  has(name: string): boolean;
  read(name: string, options?: { maxBytes?: number; head?: number; where?: string }): Uint8Array;
}
export function zipParts(entries: readonly { name: string; data: Uint8Array }[]): Uint8Array[];
export function joinParts(parts: readonly Uint8Array[]): Uint8Array;
