"""Writes a small parametric map as scanners and analysis tools store one: an enhanced
multi-frame image whose geometry lies in functional groups and whose samples are floats in
Float Pixel Data (32 bits) or Double Float Pixel Data (64 bits).

    parametric_map.py PATH BITS VALUE...

The map has 3 columns, 2 rows and 2 frames, 0.75 mm between columns, 0.5 mm between rows and
2 mm between frames, its first sample at (-10, 20, 5); it takes the values in sample order.
"""
import struct
import sys

from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

PARAMETRIC_MAP_STORAGE = "1.2.840.10008.5.1.4.1.1.30"


def item(**attributes):
    ds = Dataset()
    for name, value in attributes.items():
        setattr(ds, name, value)
    return ds


def parametric_map(bits, values):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = PARAMETRIC_MAP_STORAGE
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = PARAMETRIC_MAP_STORAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "MR"
    ds.StudyInstanceUID = generate_uid()
    ds.SeriesInstanceUID = generate_uid()
    ds.Rows, ds.Columns, ds.NumberOfFrames = 2, 3, 2
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = bits
    measures = item(PixelSpacing=[0.5, 0.75], SliceThickness=2, SpacingBetweenSlices=2)
    orientation = item(ImageOrientationPatient=[1, 0, 0, 0, 1, 0])
    ds.SharedFunctionalGroupsSequence = Sequence([item(
        PixelMeasuresSequence=Sequence([measures]),
        PlaneOrientationSequence=Sequence([orientation]))])
    ds.PerFrameFunctionalGroupsSequence = Sequence([
        item(PlanePositionSequence=Sequence([item(ImagePositionPatient=[-10, 20, 5 + 2 * z])]))
        for z in range(2)])
    if bits == 32:
        ds.FloatPixelData = struct.pack("<%df" % len(values), *values)
    else:
        ds.DoubleFloatPixelData = struct.pack("<%dd" % len(values), *values)
    return ds


if __name__ == "__main__":
    path, bits, values = sys.argv[1], int(sys.argv[2]), [float(v) for v in sys.argv[3:]]
    parametric_map(bits, values).save_as(path, write_like_original=False)
