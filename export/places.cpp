// Place text of the export: a city text record, a county record and a
// state abbreviation made into one "city,county,state" text.
#include "export/export_internal.h"

#include "dataset/dataset.h"
#include "dataset/records.h"

enum { MaxPlaceText = 90 };

// The county name exactly as stored; empty for an invalid reference or a
// deleted record.
static std::string StoredCounty(int32_t rec) {
    CountyRecord county;
    if (!ReadCounty(rec, county)) return std::string();
    return GetText(county.CountyName, 20);
}

// The city text exactly as stored; empty likewise.
static std::string StoredCity(int32_t rec) {
    PersonNoteRecord note;
    if (!ReadNote(rec, note)) return std::string();
    return GetText(note.Text, 60);
}

std::string BuildPlaceText(int32_t cityRec, int32_t countyRec, const std::string& state) {
    std::string county = StoredCounty(countyRec);
    std::string city = StoredCity(cityRec);
    std::string place = city + "," + county;
    if (state == "X") {
        // A foreign place: no state and no county suffix.
        Export.EventDetails.StateText.clear();
    } else {
        if (Export.AddCountySuffix && !county.empty()) place += state == "LA" ? " Par." : " Co.";
        Export.EventDetails.StateText = state.substr(0, 2);
        place += "," + Export.EventDetails.StateText;
    }
    Export.EventDetails.CityText = city;
    Export.EventDetails.CountyText = county;
    if (place == ",," || place == ",") place.clear();
    if (place.size() > MaxPlaceText) place.resize(MaxPlaceText);
    return place;
}
