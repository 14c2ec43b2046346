/*
 * Connects one grid cell's windowless controls to the grid, and translates host records into
 * operations on those controls. A cell is the event sink of its own container: each control event
 * is stamped with the cell's row and column ids, and check box events are then passed on to the
 * grid. The free functions work on single controls and share the image operation code, which both
 * reads and writes the record's image index.
 */
#include "app/ui/ownerdrawn/CVirtualCell.h"

#include "app/ui/windowless/VImageCtrl.h"
#include "app/ui/windowless/VTextCtrl.h"

#include <new>

void CSubItemScopeProvider::FillScopes(IScopes* pScopes)
{
    if (pScopes)
    {
        pScopes->Add(kScopeColumn, m_nColumnId);
        pScopes->Add(kScopeRow, m_nRowId);
    }
}

CVirtualCell::CVirtualCell(IVirtualCellEventSink* pGrid, INT nRowId, INT nColumnId)
    : m_pGrid(pGrid), m_pScopes(new (std::nothrow) CSubItemScopeProvider(nRowId, nColumnId))
{
    // The container keeps a plain pointer to this cell, so the cell must stay at one address for
    // as long as the container lives.
    m_container.m_pSink = this;
}

CVirtualCell::~CVirtualCell()
{
    if (m_pScopes)
    {
        // The provider deletes itself in Release. It can be null, because the constructor
        // allocates it without throwing.
        m_pScopes->Release();
    }
}

void CVirtualCell::Resize(LONG width, LONG height)
{
    // The origin is 0,0, so controls are laid out relative to the cell and not to the list: 120 by
    // 20 gives {0, 0, 120, 20}.
    m_container.m_rect = RECT{0, 0, width, height};
    m_container.LayoutChildren();
}

void CVirtualCell::OnEvent(IVirtualCtrlEvent* pEvent)
{
    if (!pEvent || !m_pScopes)
    {
        return;
    }
    // Done before the kind is tested, so events from text and image controls carry the ids as
    // well, though they are not forwarded.
    m_pScopes->FillScopes(pEvent->GetScopes());
    int kind = 0;
    IVirtualCtrl* source = pEvent->GetSource();
    if (!source || !source->GetKind(&kind) || kind != kVKindCheckBox || !m_pGrid)
    {
        return;
    }
    // The record lives on the stack, so the grid may use it only during the call.
    CellEventRecord record{3, static_cast<DWORD>(kind), pEvent->GetCode()};
    m_pGrid->OnCellEvent(pEvent->GetScopes(), &record);
}

namespace
{
void RunImageOperation(CVImageCtrl& image, CellCtrlDesc& desc)
{
    auto add = [&]
    {
        // Any handle kind other than icon is treated as a bitmap.
        return desc.image.dwHandleKind == kImageHandleIcon
                   ? image.AddIcon(static_cast<HICON>(desc.image.hImage))
                   : image.AddBitmap(static_cast<HBITMAP>(desc.image.hImage));
    };
    switch (desc.image.dwOperation)
    {
    case kImageAddSelect:
        desc.image.nIndex = add();
        image.SelectImage(desc.image.nIndex);
        break;
    case kImageAdd:
        desc.image.nIndex = add();
        break;
    case kImageRemove:
        image.RemoveImage(desc.image.nIndex);
        break;
    case kImageRemoveAll:
        image.RemoveAllImages();
        break;
    case kImageSelect:
        image.SelectImage(desc.image.nIndex);
        break;
    case kImageReadCurrent:
        desc.image.nIndex = image.GetCurrentImage();
        break;
    default:
        break;
    }
}
} // namespace

// Uses every field of the record's kind and ignores dwMask, which matters only for later changes.
// Null also comes back when memory runs out.
IVirtualCtrl* MakeCellControl(const CellCtrlDesc& desc)
{
    switch (desc.dwKind)
    {
    case kVKindText:
        return new (std::nothrow)
            CVTextCtrl(desc.rect, desc.dwLayout, desc.text.pszText, &desc.text.clrText,
                       &desc.text.clrBack, &desc.text.font, desc.text.uFormat);
    case kVKindImage:
    {
        auto* image = new (std::nothrow) CVImageCtrl(desc.rect, desc.dwLayout, desc.image.bShared);
        if (image)
        {
            // The operation writes the image index into its record. This one is const, so a copy
            // takes the index and it is dropped.
            CellCtrlDesc copy = desc;
            RunImageOperation(*image, copy);
        }
        return image;
    }
    case kVKindCheckBox:
        return new (std::nothrow)
            CVButtonCtrl(desc.rect, desc.dwLayout, desc.check.dwStyle, desc.check.hImages,
                         desc.check.dwValue, desc.check.dwStateMask, desc.check.bShared);
    default:
        return nullptr;
    }
}

// Goes by the control's real kind, not desc.dwKind, so the caller must have filled the matching
// union member. The same bit means different things per kind: 0x400 is the background of a text
// but the state of a check box. For text each bit works alone: 0x300 changes text and colour and
// keeps the font. Rectangle and layout are not applied.
void ChangeCellControl(IVirtualCtrl* pControl, const CellCtrlDesc& desc)
{
    int kind = 0;
    if (!pControl || !pControl->GetKind(&kind))
    {
        return;
    }
    if (kind == kVKindText)
    {
        auto* text = static_cast<CVTextCtrl*>(pControl);
        if (desc.dwMask & kCellChangeText)
        {
            text->SetText(desc.text.pszText);
        }
        if (desc.dwMask & kCellChangeFormat)
        {
            text->m_uFormat = desc.text.uFormat;
        }
        if (desc.dwMask & kCellChangeTextColor)
        {
            text->m_clrText = desc.text.clrText;
        }
        if (desc.dwMask & kCellChangeBack)
        {
            text->m_clrBack = desc.text.clrBack;
        }
        if (desc.dwMask & kCellChangeFont)
        {
            text->SetFont(&desc.text.font);
        }
    }
    else if (kind == kVKindImage && (desc.dwMask & kCellChangeText))
    {
        CellCtrlDesc copy = desc;
        RunImageOperation(*static_cast<CVImageCtrl*>(pControl), copy);
    }
    else if (kind == kVKindCheckBox && (desc.dwMask & kCellChangeBack))
    {
        static_cast<CVButtonCtrl*>(pControl)->SetState(desc.check.dwValue, desc.check.dwStateMask);
    }
}

void ReadCellControl(IVirtualCtrl* pControl, CellCtrlDesc& desc)
{
    int kind = 0;
    if (!pControl || !pControl->GetKind(&kind))
    {
        return;
    }
    if (kind == kVKindImage && (desc.dwMask & kCellChangeText))
    {
        // Runs the record's operation on the control itself, so this can add or remove images too;
        // unlike ChangeCellControl, it hands the resulting index back to the caller.
        RunImageOperation(*static_cast<CVImageCtrl*>(pControl), desc);
    }
    else if (kind == kVKindCheckBox && (desc.dwMask & kCellChangeBack))
    {
        // Returns only the bits asked for: state 5 with mask 1 gives 1.
        desc.check.dwValue =
            static_cast<CVButtonCtrl*>(pControl)->m_dwState & desc.check.dwStateMask;
    }
}
