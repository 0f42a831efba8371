/*
 * Picks the one series of a folder that is to be loaded. The images are grouped by Series Instance
 * UID, and the groups are then matched against the requested name, or taken as they are when no
 * name was given. Only a single candidate is returned; otherwise the candidates are listed on
 * standard error with a hint on how to choose, and the result is empty.
 */
#include "dicom/seriesGrouping.h"

#include <algorithm>
#include <iostream>

namespace {

// The series in the order in which their first image comes in the folder.
std::vector<std::vector<SliceHeader>> groupBySeries(const std::vector<SliceHeader>& images) {
    std::vector<std::vector<SliceHeader>> series;
    for (const SliceHeader& image : images) {
        // Reading front() is fine because a group is created with its first image and never
        // shrinks. Images with UIDs A, B, A give the groups {A, A} and {B}.
        auto same = [&](const std::vector<SliceHeader>& s) {
            return s.front().seriesInstanceUid == image.seriesInstanceUid;
        };
        auto found = std::find_if(series.begin(), series.end(), same);
        if (found == series.end())
            series.push_back({image});
        else
            found->push_back(image);
    }
    return series;
}

std::string orNone(const std::string& text) {
    return text.empty() ? "(none)" : text;
}

void listSeries(const std::vector<std::vector<SliceHeader>>& series) {
    for (const std::vector<SliceHeader>& s : series) {
        const SliceHeader& first = s.front();
        std::cerr << "  Series Number " << orNone(first.seriesNumber) << ", Modality "
                  << orNone(first.modality) << ", Series Description \"" << first.seriesDescription
                  << "\", " << s.size() << (s.size() == 1 ? " image" : " images")
                  << ", Series Instance UID " << first.seriesInstanceUid << std::endl;
    }
}

void explainChoice(const std::string& folder) {
    std::cerr << "Choose one series as " << folder
              << "@SERIES, SERIES being its Series Number or its Series Instance UID" << std::endl;
}

// The name is compared as exact text, so "03" doesn't match a Series Number of "3". Several groups
// can come back, since different series may carry the same number.
std::vector<std::vector<SliceHeader>> named(const std::vector<std::vector<SliceHeader>>& series,
                                            const std::string& name) {
    std::vector<std::vector<SliceHeader>> matching;
    // A series without a Series Number is no match for an empty name.
    if (name.empty())
        return matching;
    for (const std::vector<SliceHeader>& s : series) {
        if (s.front().seriesInstanceUid == name || s.front().seriesNumber == name)
            matching.push_back(s);
    }
    return matching;
}

} // namespace

std::optional<std::vector<SliceHeader>> chooseSeries(const std::string& folder,
                                                     const std::vector<SliceHeader>& images,
                                                     const std::optional<std::string>& series) {
    // Returning here leaves at least one group for the code below, so a count other than one means
    // several.
    if (images.empty()) {
        std::cerr << "No DICOM image in the folder: " << folder << std::endl;
        return std::nullopt;
    }
    const std::vector<std::vector<SliceHeader>> all = groupBySeries(images);
    // Without a request the choice is made only when there is nothing to choose between.
    if (!series) {
        if (all.size() == 1)
            return all.front();
        std::cerr << "The folder holds " << all.size() << " series: " << folder << std::endl;
        listSeries(all);
        explainChoice(folder);
        return std::nullopt;
    }
    const std::vector<std::vector<SliceHeader>> matching = named(all, *series);
    if (matching.size() == 1)
        return matching.front();
    if (matching.empty()) {
        std::cerr << "No series with Series Number or Series Instance UID " << *series
                  << " in the folder: " << folder << std::endl;
        listSeries(all);
    } else {
        // Groups have distinct UIDs, so at most one can match by UID and a second match must come
        // from the Series Number. Only the matching series are listed, whose UIDs tell them apart.
        std::cerr << matching.size() << " series have the Series Number " << *series
                  << " in the folder: " << folder << std::endl;
        listSeries(matching);
    }
    explainChoice(folder);
    return std::nullopt;
}
