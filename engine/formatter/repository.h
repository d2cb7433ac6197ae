#pragma once
// The source of every format, field, control, map and plug-in definition the engine reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zrcommon/narray.h"

class ZRSesDBBase;
struct NameValuePair;
class NBinTypePair;  // zrvaluetypes.h
template <class K, class V>
class PointerCache;

// Name buffers hold at most 120 characters and a terminator.
inline constexpr int ZR_NAME_SIZE = 121;

// The most bytes of a literal the field controls use. Every literal buffer of the records below holds
// that many and a NUL; a definition whose literal is longer does not load.
inline constexpr int32_t ZR_LITERAL_BYTES_MAX = 127;
inline constexpr size_t ZR_LITERAL_SIZE = ZR_LITERAL_BYTES_MAX + 1;

struct ComponentMetadata {
    int32_t componentFormatId;
    int32_t compoundInd;
    int32_t optionalInd;
    int32_t repeatInd;
    int32_t repeatTermId;
    int32_t repeatCount;
    int32_t repeatFieldId;
    int32_t delimiterDataTypeId;
    int32_t delimiterLength;
    char delimiter[ZR_LITERAL_SIZE];
    char formatName[ZR_NAME_SIZE];
};

struct FlatInputControlMetadata {
    int32_t decompositionId;
    int32_t messageLength;
    int32_t termId;
    int32_t delimiterLength;
    char delimiter[ZR_LITERAL_SIZE];
};

struct InputFieldControlMetadata {
    char clientCodeSet[26];
    char fieldName[ZR_NAME_SIZE];
    int32_t fieldId, fieldTypeId, inputControlId, baseDataId, dataAttrId, optionalInd, decimalLoc, yearCutoff,
        dataTypeId, dataTermId, dataLength, dataLengthUnits;
    char dataDelimiter[ZR_LITERAL_SIZE];
    int32_t dataDelimiterDataTypeId, dataDelimiterLength;
    int32_t tagTypeId, tagTermId, tagLength, tagLengthUnits;
    char tagDelimiter[ZR_LITERAL_SIZE];
    int32_t tagDelimiterDataTypeId, tagDelimiterLength;
    char lengthDelimiter[ZR_LITERAL_SIZE];
    int32_t lengthDelimiterDataTypeId, lengthDelimiterLength;
    int32_t lengthLocId, lengthTypeId, lengthLength, lengthLengthUnits, lengthTermId;
    char tag[ZR_LITERAL_SIZE];
    int32_t tagLengthBytes, tagDataTypeId;  // length before type in this one literal
    char literal[ZR_LITERAL_SIZE];
    int32_t literalDataTypeId, literalLength;
    int32_t userDataTypeId;
    char validationRoutine[ZR_NAME_SIZE];
    char userParameterName[ZR_NAME_SIZE];
};

struct OutputFieldControlMetadata {
    int32_t fieldId;
    int32_t fieldTypeId;
    char fieldName[ZR_NAME_SIZE];
    int32_t inputFieldId;
    int32_t controlId;
    int32_t operationControlId;
    int32_t outputControlId;
    char controlName[ZR_NAME_SIZE];
    int32_t accessMode, subscript, optionalInd, operationId, dataTypeId, tagTypeId, lengthTypeId,
        tagBeforeLengthInd, dataAttrId, baseDataId;
    int32_t tagDataTypeId, tagLength;
    char tag[ZR_LITERAL_SIZE];
    int32_t valueDataTypeId, valueLength;
    char value[ZR_LITERAL_SIZE];
};

struct Control_t {
    int32_t controlId;
    int32_t controlType;
};

struct PluginMetadataItem {
    char dataName[241];
    char dataValue[65];
    int32_t dataLength;
};

// A literal of a control definition: data type id, byte length and bytes (NUL-terminated).
struct RepositoryLiteral {
    int32_t dataTypeId = 0;
    int32_t length = 0;
    char bytes[ZR_LITERAL_SIZE] = {};
};

// count pairs plus one ending pair whose texts are freed. Owns the pairs (the caches delete it).
struct UserTypeNameValuePairMetadataArray {
    int32_t count = 0;
    NameValuePair* pairs = nullptr;

    UserTypeNameValuePairMetadataArray() = default;
    ~UserTypeNameValuePairMetadataArray();
    UserTypeNameValuePairMetadataArray(const UserTypeNameValuePairMetadataArray&) = delete;
    UserTypeNameValuePairMetadataArray& operator=(const UserTypeNameValuePairMetadataArray&) = delete;
};

// A literal a definition read refused because it is longer than ZR_LITERAL_BYTES_MAX, kept for the
// thread that read it so that the failed load can name it: noted by the repository, forgotten when a
// load starts, null when the thread's last load refused none.
struct RefusedLiteral {
    char name[ZR_NAME_SIZE];
    int32_t length;
};
void NoteRefusedLiteral(std::string_view name, int32_t length);
void ForgetRefusedLiteral();
const RefusedLiteral* LastRefusedLiteral();

// Every operation answers true/false (or an id) and fills its out-arguments; none reports a message.
class Repository {
  public:
    virtual ~Repository() = default;
    virtual const std::string& GetRepositoryKey() = 0;
    virtual ZRSesDBBase* GetSession() = 0;
    // The code set stored text literals are held in as read: the encoding the session delivers texts
    // in when it names one, else the product row's (read once per process; exactly one row).
    virtual bool GetClientCodeSet(std::string& codeSet) = 0;
    virtual bool GetFieldId(const char* fieldName, int& fieldId) = 0;
    virtual int GetComponentId(const char* name, long& version) = 0;
    virtual bool GetFormatId(const char* formatName, int input, int& formatId, int& compoundInd) = 0;
    virtual bool GetComponentMetadata(int formatId, std::vector<ComponentMetadata>& components) = 0;
    virtual bool GetFlatInputControlMetadata(int formatId, FlatInputControlMetadata& control) = 0;
    virtual bool GetInputFieldControlMetadata(int formatId,
                                              std::vector<InputFieldControlMetadata>& fields) = 0;
    virtual bool GetDateTimeCode(int codeId, int dataTypeId, char* text) = 0;
    virtual bool GetInputControlNameValuePairs(int inputControlId,
                                               UserTypeNameValuePairMetadataArray& pairs) = 0;
    virtual bool GetOutputFieldControlMetadata(int formatId,
                                               std::vector<OutputFieldControlMetadata>& fields) = 0;
    virtual bool GetOutputControlByName(const char* controlName, OutputFieldControlMetadata& control) = 0;
    virtual int GetMapEntryMetadata(const char* mapName, long mapVersion,
                                    std::vector<OutputFieldControlMetadata>& entries) = 0;
    virtual bool GetCollectionItems(int controlId, char* name, NArray<Control_t>& items) = 0;
    virtual bool GetControls(PointerCache<int, Control_t>& controls) = 0;
    virtual bool GetControlType(int controlId, int& controlType) = 0;
    virtual bool GetUserExitRoutine(int controlId, char* name, char* routine) = 0;
    virtual bool GetSubstituteTable(int controlId, char* name, NSearchArray<NBinTypePair>& table) = 0;
    virtual bool GetDefault(int controlId, char* name, RepositoryLiteral& literal) = 0;
    virtual bool GetSubstring(int controlId, char* name, RepositoryLiteral& pad, int& start, int& length,
                              int& units) = 0;
    virtual bool GetAffix(int controlId, char* name, RepositoryLiteral& affix, int& placeId,
                          int& nullActionInd) = 0;
    virtual bool GetLength(int controlId, char* name, RepositoryLiteral& pad, int& dataLength,
                           int& dataLengthUnits) = 0;
    virtual bool GetCase(int controlId, char* name, int& caseId) = 0;
    virtual bool GetMathExpression(int controlId, char* name, int& precision, int& roundingMode,
                                   std::string& expression) = 0;
    virtual bool GetJustify(int controlId, char* name, int& justifyId) = 0;
    virtual bool GetTrim(int controlId, char* name, RepositoryLiteral& trim, int& trimId) = 0;
    virtual bool GetPluginType(int typeId, char* typeName, char* libraryName, char* factoryName) = 0;
    virtual bool GetPluginMetadata(int typeId, int instanceId, std::vector<PluginMetadataItem>& items) = 0;
};

// The repository over a database session (not owned; may be null).
class DbmsRepository : public Repository {
  public:
    explicit DbmsRepository(ZRSesDBBase* session);
    ~DbmsRepository() override;

    const std::string& GetRepositoryKey() override;
    ZRSesDBBase* GetSession() override;
    bool GetClientCodeSet(std::string& codeSet) override;
    bool GetFieldId(const char* fieldName, int& fieldId) override;
    int GetComponentId(const char* name, long& version) override;
    bool GetFormatId(const char* formatName, int input, int& formatId, int& compoundInd) override;
    bool GetComponentMetadata(int formatId, std::vector<ComponentMetadata>& components) override;
    bool GetFlatInputControlMetadata(int formatId, FlatInputControlMetadata& control) override;
    bool GetInputFieldControlMetadata(int formatId, std::vector<InputFieldControlMetadata>& fields) override;
    bool GetDateTimeCode(int codeId, int dataTypeId, char* text) override;
    bool GetInputControlNameValuePairs(int inputControlId,
                                       UserTypeNameValuePairMetadataArray& pairs) override;
    bool GetOutputFieldControlMetadata(int formatId,
                                       std::vector<OutputFieldControlMetadata>& fields) override;
    bool GetOutputControlByName(const char* controlName, OutputFieldControlMetadata& control) override;
    int GetMapEntryMetadata(const char* mapName, long mapVersion,
                            std::vector<OutputFieldControlMetadata>& entries) override;
    bool GetCollectionItems(int controlId, char* name, NArray<Control_t>& items) override;
    bool GetControls(PointerCache<int, Control_t>& controls) override;
    bool GetControlType(int controlId, int& controlType) override;
    bool GetUserExitRoutine(int controlId, char* name, char* routine) override;
    bool GetSubstituteTable(int controlId, char* name, NSearchArray<NBinTypePair>& table) override;
    bool GetDefault(int controlId, char* name, RepositoryLiteral& literal) override;
    bool GetSubstring(int controlId, char* name, RepositoryLiteral& pad, int& start, int& length,
                      int& units) override;
    bool GetAffix(int controlId, char* name, RepositoryLiteral& affix, int& placeId,
                  int& nullActionInd) override;
    bool GetLength(int controlId, char* name, RepositoryLiteral& pad, int& dataLength,
                   int& dataLengthUnits) override;
    bool GetCase(int controlId, char* name, int& caseId) override;
    bool GetMathExpression(int controlId, char* name, int& precision, int& roundingMode,
                           std::string& expression) override;
    bool GetJustify(int controlId, char* name, int& justifyId) override;
    bool GetTrim(int controlId, char* name, RepositoryLiteral& trim, int& trimId) override;
    bool GetPluginType(int typeId, char* typeName, char* libraryName, char* factoryName) override;
    bool GetPluginMetadata(int typeId, int instanceId, std::vector<PluginMetadataItem>& items) override;

    // True when both stored keys are equal as they stand (a key not yet built is empty).
    virtual bool IsSameRepository(const DbmsRepository& other) const;

  private:
    std::string key;
    ZRSesDBBase* session;
};

// Tests only: forgets the process-wide client code set so the next read queries the database again.
void ResetClientCodeSetMemoForTesting();
