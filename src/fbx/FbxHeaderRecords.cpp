/*
 * Builds the records that surround the objects of an FBX document: header, global settings,
 * document list and takes. The last three are returned as record trees, while the header records
 * are appended to a document the caller supplies. Scene values are read through the build context,
 * and the creation time, file id and application names are constants. One helper lists the
 * animation stacks for all of these that need them, so the first stack in the scene is both the
 * active stack and the current take, and an explicit timeline span overrides the span computed
 * from the stacks.
 */
#include <algorithm>
#include <string>

#include "fbx/FbxAnimation.h"
#include "fbx/FbxBuildContext.h"
#include "fbx/FbxScene.h"
#include "fbx/FbxWriterFormats.h"

namespace VELMORA {

namespace {

// Files carry a fixed creation time, never the clock's: the same scene must
// give the same bytes on every run. FileId and the binary footer id are
// derived from this very time string by readers that check them.
constexpr const char* kCreationTime = "1970-01-01 10:00:00:000";
// The same moment as kCreationTime in the layout of the DateTime_GMT properties. CreationTimeStamp
// spells it out a third time as separate numbers, so all three have to change together.
constexpr const char* kCreationDateTime = "01/01/1970 10:00:00.000";
// Tied to kCreationTime: changing either one alone breaks the match that checking readers expect.
constexpr unsigned char kFileId[16] = {0x28, 0xB3, 0x2A, 0xEB, 0xB6, 0x24, 0xCC, 0xC2,
                                       0xBF, 0xC8, 0xB0, 0x2A, 0xA9, 0x2B, 0xFC, 0xF1};
constexpr const char* kCreator = "VELMORA FBX writer 1.0";
constexpr const char* kApplicationVendor = "VELMORA";
constexpr const char* kApplicationName = "VELMORA";
constexpr const char* kApplicationVersion = "1.0";

FbxRecord IntLeaf(const char* name, i32 value)
{
    return FbxLeaf(name, FbxRecordValue::Int(value));
}

FbxRecord TextLeaf(const char* name, std::string value)
{
    return FbxLeaf(name, FbxRecordValue::String(std::move(value)));
}

// FbxPRecord supplies the name and type, and the text is appended after them as the property's
// value. Compound properties, which have no value of their own, call FbxPRecord directly instead.
FbxRecord TextP(const char* name, FbxPropertyType type, std::string value)
{
    FbxRecord p = FbxPRecord(name, type);
    p.Value(FbxRecordValue::String(std::move(value)));
    return p;
}

FbxRecord CreationTimeStamp()
{
    FbxRecord stamp("CreationTimeStamp");
    stamp.Add(IntLeaf("Version", 1000))
        .Add(IntLeaf("Year", 1970))
        .Add(IntLeaf("Month", 1))
        .Add(IntLeaf("Day", 1))
        .Add(IntLeaf("Hour", 10))
        .Add(IntLeaf("Minute", 0))
        .Add(IntLeaf("Second", 0))
        .Add(IntLeaf("Millisecond", 0));
    return stamp;
}

// Builds the same set of records whether or not the scene has a document info. With a null info
// the text fields are written as empty strings rather than left out.
FbxRecord SceneInfo(const FbxDocumentInfo* info, const std::string& documentName)
{
    // Takes a pointer to member so that the null check on info is made in one place for all six
    // fields.
    const auto text = [info](std::string FbxDocumentInfo::*field) {
        return info ? info->*field : std::string();
    };
    FbxRecord meta("MetaData");
    meta.Add(IntLeaf("Version", 100))
        .Add(TextLeaf("Title", text(&FbxDocumentInfo::mTitle)))
        .Add(TextLeaf("Subject", text(&FbxDocumentInfo::mSubject)))
        .Add(TextLeaf("Author", text(&FbxDocumentInfo::mAuthor)))
        .Add(TextLeaf("Keywords", text(&FbxDocumentInfo::mKeywords)))
        .Add(TextLeaf("Revision", text(&FbxDocumentInfo::mRevision)))
        .Add(TextLeaf("Comment", text(&FbxDocumentInfo::mComment)));

    FbxRecord properties("Properties70");
    properties.Add(TextP("DocumentUrl", FbxPropertyType::Url, documentName))
        .Add(TextP("SrcDocumentUrl", FbxPropertyType::Url, documentName))
        .Add(FbxPRecord("Original", FbxPropertyType::Compound));
    // A compound must come before the properties that carry its name as a prefix. "Original" was
    // added above, so the first pass adds its children, then Original|FileName, then the
    // "LastSaved" compound, and the second pass adds the LastSaved children. LastSaved gets no
    // FileName.
    for (const char* prefix : {"Original", "LastSaved"}) {
        const std::string p = prefix;
        properties.Add(TextP((p + "|ApplicationVendor").c_str(), FbxPropertyType::String, kApplicationVendor))
            .Add(TextP((p + "|ApplicationName").c_str(), FbxPropertyType::String, kApplicationName))
            .Add(TextP((p + "|ApplicationVersion").c_str(), FbxPropertyType::String, kApplicationVersion))
            .Add(TextP((p + "|DateTime_GMT").c_str(), FbxPropertyType::DateTime, kCreationDateTime));
        if (p == "Original") {
            properties.Add(TextP("Original|FileName", FbxPropertyType::String, documentName))
                .Add(FbxPRecord("LastSaved", FbxPropertyType::Compound));
        }
    }

    FbxRecord sceneInfo("SceneInfo");
    sceneInfo.Value(FbxRecordValue::ObjectName("GlobalInfo", "SceneInfo")).Value(FbxRecordValue::String("UserData"));
    sceneInfo.Add(TextLeaf("Type", "UserData")).Add(IntLeaf("Version", 100)).Add(std::move(meta)).Add(std::move(properties));
    return sceneInfo;
}

// Stacks in creation order.
std::vector<const FbxAnimStack*> Stacks(const FbxScene& scene)
{
    // The pointers are borrowed from the scene, so the list is valid only while the scene keeps
    // these objects. The scene is scanned again on each call.
    std::vector<const FbxAnimStack*> stacks;
    for (const auto& object : scene.Objects())
        if (const auto* stack = dynamic_cast<const FbxAnimStack*>(object.get()))
            stacks.push_back(stack);
    return stacks;
}

} // namespace

// Appends FBXHeaderExtension, FileId, CreationTime and Creator to the document, in that order.
// Creator is thus present twice: inside the header extension, and at top level with the binaryOnly
// flag.
void FbxAddHeaderRecords(FbxBuildContext& context, const std::string& documentName, FbxRecord& document)
{
    FbxRecord header("FBXHeaderExtension");
    header.Add(IntLeaf("FBXHeaderVersion", 1003)).Add(IntLeaf("FBXVersion", static_cast<i32>(kFbxFileVersion)));
    // Held in a variable because the flag has to be set before the record is moved into the
    // header.
    FbxRecord encryption = IntLeaf("EncryptionType", 0);
    encryption.binaryOnly = true;
    header.Add(std::move(encryption))
        .Add(CreationTimeStamp())
        .Add(TextLeaf("Creator", kCreator))
        .Add(SceneInfo(context.scene.GetDocumentInfo(), documentName));
    document.Add(std::move(header));

    // The explicit length of 16 makes this a plain byte copy; the array has no terminating zero to
    // stop at.
    FbxRecord fileId = FbxLeaf("FileId", FbxRecordValue::Raw(std::string(reinterpret_cast<const char*>(kFileId), 16)));
    FbxRecord creationTime = TextLeaf("CreationTime", kCreationTime);
    FbxRecord creator = TextLeaf("Creator", kCreator);
    // The list holds pointers because elements of an initializer list are const: listing the
    // records themselves would copy them, and they could not be moved out.
    for (FbxRecord* record : {&fileId, &creationTime, &creator}) {
        record->binaryOnly = true;
        document.Add(std::move(*record));
    }
}

FbxRecord FbxGlobalSettingsRecord(FbxBuildContext& context)
{
    const FbxGlobalSettings& settings = context.scene.GetGlobalSettings();
    // Written as both UnitScaleFactor and OriginalUnitScaleFactor, so the two are equal in every
    // file.
    const double unit = context.clean(settings.GetSystemUnit().GetScaleFactor());

    i64 spanStart = 0;
    i64 spanStop = 0;
    // A default span set on the scene wins, even if the stacks run beyond it. Without one, the
    // span is the smallest range covering all stacks, and a scene with no stacks gets 0 to 0.
    if (settings.HasTimelineDefaultTimeSpan()) {
        FbxTimeSpan span;
        settings.GetTimelineDefaultTimeSpan(span);
        spanStart = span.GetStart().Get();
        spanStop = span.GetStop().Get();
    } else {
        // Makes the first stack replace the initial zeros instead of merging with them. Stacks of
        // 100 to 200 and 50 to 150 give 50 to 200; merging with the zeros would give 0 to 200.
        bool any = false;
        for (const FbxAnimStack* stack : Stacks(context.scene)) {
            // Both are uninitialised here and are filled in by StackSpan through references.
            i64 start, stop;
            context.StackSpan(stack, start, stop);
            spanStart = any ? std::min(spanStart, start) : start;
            spanStop = any ? std::max(spanStop, stop) : stop;
            any = true;
        }
    }

    const auto intP = [](const char* name, FbxPropertyType type, i32 value) {
        FbxRecord p = FbxPRecord(name, type);
        p.Value(FbxRecordValue::Int(value));
        return p;
    };
    const auto doubleP = [](const char* name, FbxPropertyType type, double value) {
        FbxRecord p = FbxPRecord(name, type);
        p.Value(FbxRecordValue::Double(value));
        return p;
    };
    // Times are 64-bit values, so they are written as Long and not through intP, whose parameter
    // is an i32.
    const auto timeP = [](const char* name, i64 value) {
        FbxRecord p = FbxPRecord(name, FbxPropertyType::Time);
        p.Value(FbxRecordValue::Long(value));
        return p;
    };
    FbxRecord ambient = FbxPRecord("AmbientColor", FbxPropertyType::ColorRGB);
    ambient.Value(FbxRecordValue::Double(0.0)).Value(FbxRecordValue::Double(0.0)).Value(FbxRecordValue::Double(0.0));
    // The scene's own frame rate is written only in custom time mode; in any other mode
    // CustomFrameRate is -1.
    const bool custom = settings.GetTimeMode() == FbxTime::eCustom;

    // Y up, Z front, X right: the FBX default right-handed axes.
    FbxRecord properties("Properties70");
    // Axes are numbered 0 for X, 1 for Y and 2 for Z. These values are constants, not read from
    // the scene's settings, so every file declares the same axis system.
    properties.Add(intP("UpAxis", FbxPropertyType::Int, 1))
        .Add(intP("UpAxisSign", FbxPropertyType::Int, 1))
        .Add(intP("FrontAxis", FbxPropertyType::Int, 2))
        .Add(intP("FrontAxisSign", FbxPropertyType::Int, 1))
        .Add(intP("CoordAxis", FbxPropertyType::Int, 0))
        .Add(intP("CoordAxisSign", FbxPropertyType::Int, 1))
        .Add(intP("OriginalUpAxis", FbxPropertyType::Int, 1))
        .Add(intP("OriginalUpAxisSign", FbxPropertyType::Int, 1))
        .Add(doubleP("UnitScaleFactor", FbxPropertyType::Double, unit))
        .Add(doubleP("OriginalUnitScaleFactor", FbxPropertyType::Double, unit))
        .Add(std::move(ambient))
        .Add(TextP("DefaultCamera", FbxPropertyType::String, "Producer Perspective"))
        .Add(intP("TimeMode", FbxPropertyType::Enum, static_cast<i32>(settings.GetTimeMode())))
        .Add(intP("TimeProtocol", FbxPropertyType::Enum, 2))
        .Add(intP("SnapOnFrameMode", FbxPropertyType::Enum, 0))
        .Add(timeP("TimeSpanStart", spanStart))
        .Add(timeP("TimeSpanStop", spanStop))
        .Add(doubleP("CustomFrameRate", FbxPropertyType::Double,
                     custom ? context.clean(settings.GetCustomFrameRate()) : -1.0))
        .Add(FbxPRecord("TimeMarker", FbxPropertyType::Compound))
        .Add(intP("CurrentTimeMarker", FbxPropertyType::Int, -1));

    FbxRecord global("GlobalSettings");
    global.Add(IntLeaf("Version", 1000)).Add(std::move(properties));
    return global;
}

// Describes the scene as the single document of the file: Count is fixed at 1 and must agree with
// the number of Document records added below it.
FbxRecord FbxDocumentsRecord(FbxBuildContext& context)
{
    const std::vector<const FbxAnimStack*> stacks = Stacks(context.scene);
    FbxRecord properties("Properties70");
    // Uses the same stack as "Current" in FbxTakesRecord, the first in creation order, or an empty
    // name when the scene has no animation.
    properties.Add(FbxPRecord("SourceObject", FbxPropertyType::Reference))
        .Add(TextP("ActiveAnimStackName", FbxPropertyType::String, stacks.empty() ? "" : stacks[0]->GetName()));

    FbxRecord document("Document");
    document.Value(FbxRecordValue::Long(static_cast<i64>(context.scene.GetDocumentId())))
        .Value(FbxRecordValue::String(""))
        .Value(FbxRecordValue::String("Scene"));
    // Zero is the id FBX uses for the implicit root node, which has no object record of its own.
    document.Add(std::move(properties)).Add(FbxLeaf("RootNode", FbxRecordValue::Long(0)));

    FbxRecord documents("Documents");
    documents.Add(IntLeaf("Count", 1)).Add(std::move(document));
    return documents;
}

// Writes one Take per stack, in creation order. With no stacks the record still exists, holding
// only an empty Current.
FbxRecord FbxTakesRecord(FbxBuildContext& context)
{
    const std::vector<const FbxAnimStack*> stacks = Stacks(context.scene);
    FbxRecord takes("Takes");
    takes.Add(TextLeaf("Current", stacks.empty() ? "" : stacks[0]->GetName()));
    for (const FbxAnimStack* stack : stacks) {
        i64 start, stop;
        context.StackSpan(stack, start, stop);
        // Works on a copy, so only the file name changes: a stack named "Take 001" keeps that name
        // as the Take's value and gets the FileName "Take_001.tak". Characters other than spaces
        // are left as they are.
        std::string fileName = stack->GetName();
        std::replace(fileName.begin(), fileName.end(), ' ', '_');
        FbxRecord take("Take");
        take.Value(FbxRecordValue::String(stack->GetName()));
        take.Add(TextLeaf("FileName", fileName + ".tak"));
        // LocalTime and ReferenceTime get the same range, the one StackSpan also supplies for the
        // global time span.
        FbxRecord localTime("LocalTime");
        localTime.Value(FbxRecordValue::Long(start)).Value(FbxRecordValue::Long(stop));
        FbxRecord referenceTime("ReferenceTime");
        referenceTime.Value(FbxRecordValue::Long(start)).Value(FbxRecordValue::Long(stop));
        take.Add(std::move(localTime)).Add(std::move(referenceTime));
        takes.Add(std::move(take));
    }
    return takes;
}

} // namespace VELMORA
