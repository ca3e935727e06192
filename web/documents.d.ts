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
  /** Draw a Photoshop node without a feature that cannot be drawn (as the refusal says) instead of refusing the document. */
  ignoreUnsupported?: boolean;
  /** The picture the file stores besides its layers (a Photoshop document without layer records always). */
  merged?: boolean;
}

/** What a node is: pixels of its own, a group, a solid-colour fill, an Invert adjustment, or another adjustment (not drawn). */
export const NodeKind: {
  readonly Layer: 'Layer';
  readonly Group: 'Group';
  readonly SolidFill: 'SolidFill';
  readonly Invert: 'Invert';
  readonly Adjustment: 'Adjustment';
};
export type NodeKind = (typeof NodeKind)[keyof typeof NodeKind];

/** A user mask: over its rectangle (image coordinates) the mask's own values, outside it `outside`. */
export interface NodeMask {
  x: number;
  y: number;
  width: number;
  height: number;
  outside: number;
  enabled: boolean;
}

/** A mask's values as decoded. */
export interface MaskPlane {
  left: number;
  top: number;
  width: number;
  height: number;
  outside: number;
  values: Uint8Array;
}

/** A layer or group as the document lists it; children bottom first. */
export interface DocumentNode {
  readonly id: number;
  isGroup: boolean;
  kind: NodeKind;
  name: string;
  /** How messages name it: "layer 3 'sky'", "layer 'sky' (record 2)". */
  label: string;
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
  /** Photoshop's fill opacity byte: drawn as the opacity round(opacity x fill). */
  fill: number;
  visible: boolean;
  /** A group whose members composite into what lies below it (Photoshop's Pass Through). */
  passThrough: boolean;
  /** Clipped to the nearest node below it in its group that is not clipped itself. */
  clipped: boolean;
  mask: NodeMask | null;
  /** What cannot be drawn, and what is drawn instead under ignoreUnsupported. */
  features: { name: string; instead: string }[];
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
  /** The tree with each node's features as they are for its place and mode now. */
  readonly tree: DocumentNode;
  /** Every node by id: each before its contents, the topmost first. */
  readonly nodes: DocumentNode[];
  readonly decodedBytes: number;
  /** Whether flatten draws it (RGB and Grayscale at 8 or 16 bits); another colour mode or depth is listed only. */
  readonly drawable: boolean;
  readonly colourMode: string;
  readonly depth: number;
  /** The picture the file stores besides its layers. */
  readonly stored: { present: boolean };
  node(id: number): DocumentNode;
  parentOf(node: DocumentNode): DocumentNode | null;
  /** A layer's pixels as stored (no mask, no opacity), decoded once. */
  pixels(node: DocumentNode): Picture;
  /** A node's mask values, decoded once. */
  mask(node: DocumentNode): MaskPlane;
  /** A layer's pixels as it draws them by itself: its mask applied, no colour under alpha 0 (a new picture). */
  layerPicture(node: DocumentNode): Picture;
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
  /** The document as an OpenRaster file that `layerblend flatten` flattens to the same picture; what OpenRaster cannot hold (clipping, a mask on a group, pass-through below full opacity, Invert) refuses it. */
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
  mask: (node: DocumentNode) => MaskPlane,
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
