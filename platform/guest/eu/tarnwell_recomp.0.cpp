// The mapping table and the image descriptor.
#include "tarnwell_pch.h"

// clang-format off
const PPCFuncMapping TarnwellFuncMappings[] = {
    {0x82355F00, 0, sub_82355F00},
    {0x82460A10, 0, sub_82460A10},
    {0x82460A40, 0, sub_82460A40},
    {0x824DA330, 0, sub_824DA330},
    {0x825224B0, 0, sub_825224B0},
    {0x82522A20, 0, sub_82522A20},
    {0x82522A60, 0, sub_82522A60},
    {0x82522B40, 0, sub_82522B40},
    {0x82530430, 0, sub_82530430},
    {0x82531200, 0, sub_82531200},
    {0x82531300, 0, sub_82531300},
    {0x82531380, 0, sub_82531380},
    {0x82531400, 0, sub_82531400},
    {0x825BDEC0, 0, sub_825BDEC0},
    {0x825C9A20, 0, sub_825C9A20},
    {0x825C9B60, 0, sub_825C9B60},
    {0x82851A58, 0, sub_82851A58},
    {0x828B26A4, 0, sub_828B26A4},
    {0x828B26B4, 0, sub_828B26B4},
    {0x828B26C4, 0, sub_828B26C4},
    {0x828B26D4, 0, sub_828B26D4},
    {0x828B26E4, 0, sub_828B26E4},
    {0x828B26F4, 0, sub_828B26F4},
    {0x828B2704, 0, sub_828B2704},
    {0x828B2714, 0, sub_828B2714},
    {0, 0, nullptr},
};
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
