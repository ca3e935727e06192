// Type-checked (not run) by the package test: the declarations describe
// the package as a user imports it.
import { load, modeValue, MODE_LABELS, LayerblendError, type Composite, type Layer } from 'layerblend';
import { openDocument, encodePng, decodePng, DocumentError, PASS_THROUGH, type LayeredDocument } from 'layerblend/documents';

async function main(bytes: Uint8Array): Promise<Composite> {
  const lb = await load();
  const doc: LayeredDocument = openDocument(bytes, 'garden.ora', { maxPixels: 1 << 24 });
  doc.setMode(doc.nodes[0].id, 'Color Dodge');
  if (doc.format === 'Photoshop') doc.setMode(0, PASS_THROUGH);
  const { image, warnings } = await doc.flatten(lb, { ignoreUnsupported: true });
  const png: Uint8Array = await encodePng(image);
  const back = decodePng(png, 'back.png');
  const layers: Layer[] = [{ pixels: back, mode: MODE_LABELS[modeValue('svg:screen')], opacity: 0.5 }];
  try {
    lb.blendPixel('Hue', [1, 2, 3, 4], new Uint8Array(4));
  } catch (e) {
    if (e instanceof LayerblendError) console.log(e.typeName);
    if (e instanceof DocumentError) console.log(e.kind);
  }
  console.log(warnings.join('\n'));
  return lb.compositeLayers(layers, { region: { x: 0, y: 0, width: image.width, height: image.height } });
}
main(new Uint8Array(0));
