/*
 * Two adapters offer one PositionStorage interface over either a PositionStore or a side file per
 * clip key. Both hold plain references, so the objects passed in must outlive them. A save through
 * the store changes its table and then writes it out; one through side files goes straight to the
 * key's own file.
 */
#pragma once
// TEMPORARY (replaced by the store branch): PositionStorage over today's store and side files.
#include "core/Messages.h"
#include "store/PositionStorage.h"
#include "store/PositionStore.h"
#include "store/SideFile.h"

namespace tundrex {

class StoreFileStorage final : public PositionStorage {
public:
    explicit StoreFileStorage(PositionStore& store) : m_store(store) {}
    bool canSave() const override { return m_store.m_bCanSavePos; }
    std::optional<StoredPlace> find(const std::string& key) override {
        std::int16_t at = 0;
        if (!m_store.FindPos(at, key)) return std::nullopt;
        return StoredPlace{m_store.record(at).entryNum, m_store.record(at).posSec};
    }
    void record(const std::string& key, const StoredPlace& place) override {
        std::int16_t position = 0;
        if (m_store.FindPos(position, key)) {
            m_store.setPosition(position, place.entryNumber, place.seconds);
        } else {
            // A failed append ends the save here: the message is shown, and neither the reordering
            // nor the file write runs.
            if (!m_store.AppendRecord(key, place.entryNumber, place.seconds)) {
                m_messages->show("Failed to resize the file position array!", MessageIcon::Error,
                                 "Error Saving Position");
                return;
            }
            m_store.AdjustPosOrder();
        }
        m_store.SavePositionsToFile();
    }
    // Starts null and is dereferenced when an append fails, so it must be set before the first
    // record().
    Messages* m_messages = nullptr;

private:
    PositionStore& m_store;
};

class SideFileStorage final : public PositionStorage {
public:
    SideFileStorage(Files& files, Messages& messages) : m_files(files), m_messages(messages) {}
    bool canSave() const override { return true; }
    std::optional<StoredPlace> find(const std::string& key) override {
        StoredPlace place;
        // Missing and Unreadable both give an empty result; the caller cannot tell them apart.
        if (ReadSideFile(m_files, m_messages, key, place.entryNumber, place.seconds) !=
            SideFileResult::Found)
            return std::nullopt;
        return place;
    }
    void record(const std::string& key, const StoredPlace& place) override {
        WriteSideFile(m_files, m_messages, key, place.entryNumber, place.seconds);
    }

private:
    Files& m_files;
    Messages& m_messages;
};

} // namespace tundrex
