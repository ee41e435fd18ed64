#pragma once

// Registers the DICOM library's JPEG, JPEG-LS and RLE decoders once per process, so that
// compressed files read like uncompressed ones. Safe to call from several places.
void registerDicomDecoders();
