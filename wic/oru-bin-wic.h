/* The identifiers of the BIN picture decoder for the Windows Imaging
 * Component, for its DLL (oru-bin-wic.dll) and for programs that ask for
 * it by name. */
#ifndef ORU_WIC_ORU_BIN_WIC_H
#define ORU_WIC_ORU_BIN_WIC_H

#include <windows.h>

/* {52432498-B228-4BC9-9C67-F232FA5B9FB8}: the decoder's class. */
static const GUID CLSID_OruBinDecoder = {
    0x52432498, 0xb228, 0x4bc9, {0x9c, 0x67, 0xf2, 0x32, 0xfa, 0x5b, 0x9f, 0xb8}};

/* {8B72826F-69DA-400E-B84F-D0562099444D}: the container format of BIN files. */
static const GUID GUID_ContainerFormatOruBin = {
    0x8b72826f, 0x69da, 0x400e, {0xb8, 0x4f, 0xd0, 0x56, 0x20, 0x99, 0x44, 0x4d}};

/* {3B98B1C5-5F16-48F4-B624-C42411C8CDC8}: the vendor, Oru-load. */
static const GUID GUID_VendorOruLoad = {
    0x3b98b1c5, 0x5f16, 0x48f4, {0xb6, 0x24, 0xc4, 0x24, 0x11, 0xc8, 0xcd, 0xc8}};

#define ORU_BIN_WIC_DLL "oru-bin-wic.dll"

#endif
