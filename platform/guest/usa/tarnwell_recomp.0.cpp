// The mapping table and the image descriptor.
#include "tarnwell_pch.h"

// clang-format off
const PPCFuncMapping TarnwellFuncMappings[] = {
    {0x82355CB0, 0, sub_82355CB0},
    {0x82460780, 0, sub_82460780},
    {0x824607B0, 0, sub_824607B0},
    {0x824D9A80, 0, sub_824D9A80},
    {0x824EBFD0, 0, sub_824EBFD0},
    {0x824EC110, 0, sub_824EC110},
    {0x8252A0D8, 0, sub_8252A0D8},
    {0x8252A648, 0, sub_8252A648},
    {0x8252A688, 0, sub_8252A688},
    {0x8252A768, 0, sub_8252A768},
    {0x82538058, 0, sub_82538058},
    {0x82538E28, 0, sub_82538E28},
    {0x82538F28, 0, sub_82538F28},
    {0x82538FA8, 0, sub_82538FA8},
    {0x82539028, 0, sub_82539028},
    {0x825C71C0, 0, sub_825C71C0},
    {0x82850D60, 0, sub_82850D60},
    {0x828B1E9C, 0, sub_828B1E9C},
    {0x828B1EAC, 0, sub_828B1EAC},
    {0x828B1EBC, 0, sub_828B1EBC},
    {0x828B1ECC, 0, sub_828B1ECC},
    {0x828B1EDC, 0, sub_828B1EDC},
    {0x828B1EEC, 0, sub_828B1EEC},
    {0x828B1EFC, 0, sub_828B1EFC},
    {0, 0, nullptr},
};
// clang-format on
// clang-format on

const rex::PPCImageInfo TarnwellImageInfo = {
    .code_base = tarnwell_guest::kCodeBase,
    .code_size = tarnwell_guest::kCodeSize,
    .image_base = tarnwell_guest::kImageBase,
    .image_size = tarnwell_guest::kImageSize,
    .func_mappings = TarnwellFuncMappings,
    .init_guest_heap = false,
    .post_setup = nullptr,
    .reserved = {},
};
