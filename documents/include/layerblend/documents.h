// The layerblend document library: layered documents (OpenRaster and
// Photoshop) opened, listed and flattened with the blend library, pictures
// composited and read and written as PNG.
//
//     using namespace layerblend::documents;
//     const Document doc = Document::Open("garden.psd");
//     WritePng("garden.png", Flatten(doc).image);
//
// Every failure is a documents::Error, whose kind says what went wrong and
// whose message names the file and the problem.
#pragma once

#include <layerblend/documents/blend_ops.h>
#include <layerblend/documents/composite.h>
#include <layerblend/documents/document.h>
#include <layerblend/documents/library.h>
#include <layerblend/documents/png.h>
#include <layerblend/documents/png_bands.h>
#include <layerblend/documents/records.h>
