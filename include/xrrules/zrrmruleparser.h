#pragma once
// The rule expression parser: checks a rule's condition text and writes its parsed form (boolean
// groups, arguments and the shared operation and field rows behind them) through the rules store.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utik21/i18n.h"
#include "utik21/logobject.h"
#include "xrrules/xrrulesexport.h"
#include "xrrules/zrrmargparser.h"

class ZRRMVDb;

class XRRULES_API ZRRMRuleParser {
  public:
    // Parentheses nest at most this deep.
    static constexpr int kMaxDepth = 256;

    // Over the ids of the rule the parsed form belongs to (none for the field-name pass); the store
    // must outlive the parser.
    ZRRMRuleParser(int32_t appId, int32_t msgId, int32_t ruleId, ZRRMVDb* store,
                   const QORV::UTIK::I18NEncoding& encoding);
    ~ZRRMRuleParser();
    ZRRMRuleParser(const ZRRMRuleParser&) = delete;
    ZRRMRuleParser& operator=(const ZRRMRuleParser&) = delete;

    // Parses the whole text and, when all of it is well formed, writes the parsed form. 1 on success;
    // 0 with the code posted, the text up to where parsing stopped added to the last message as its
    // last parameter. Malformed text writes nothing; a database failure while writing leaves what was
    // written to the caller's transaction.
    int Parse(const char* text);
    // The same checks over the whole text as Parse, writing nothing (the store is only read).
    int Check(const char* text);
    // The field name of one operand, and the sibling field's name when the operand names one; each
    // buffer gets at most 559 characters and a terminator. Writes no rows.
    int GetOperandFieldNames(const char* operand, char* fieldName, char* siblingName);
    // Completes both operands of an argument: sibling conditions broken up and recorded, function
    // names resolved to their ids (an unknown one fails with -2723).
    int CompleteOperands(ZRRMArgParser& operands);

    // The trace on standard output; off unless set.
    void SetDebug(int on) { m_debug = on != 0; }
    int32_t GetErrorCode() const { return m_errorCode; }

  private:
    struct Argument;
    struct Group;
    struct Node;

    int Run(const char* text, bool write);
    Node Expr();
    Node Term();
    Node Factor();
    Node ScanArgument();
    bool AddMember(Node& node, int group);
    bool CheckArgument(Argument& argument);
    // Whether an argument text can begin a split at all; one that cannot fails without a message.
    bool Splittable(const std::string& text) const;
    int BreakUpArgument(const std::string& text, std::string& left, int32_t& operId, std::string& right);
    int ScanOperand(const std::string& text, size_t& at, std::string& piece);
    int FindOperator(const std::string& text, size_t at, size_t* length) const;
    bool WriteAll();
    bool WriteArgument(const Argument& argument, int32_t seqNum, int32_t groupSeqNum);

    size_t CharLength(const std::string& text, size_t at) const;
    bool IsSpaceAt(const std::string& text, size_t at) const;
    size_t SkipSpace(const std::string& text, size_t at) const;
    bool AtOr() const;
    // A step that failed: its own message, or `fallback` when it posted none; the code is kept.
    bool StepFailed(size_t mark, int32_t fallback);
    bool Fail(int32_t line, int32_t code);
    size_t Posted() const;
    void AddTextParameter();

    int32_t m_appId;
    int32_t m_msgId;
    int32_t m_ruleId;
    ZRRMVDb* m_store;
    QORV::UTIK::I18NEncoding m_encoding;
    std::string m_or;
    bool m_debug = false;
    int32_t m_errorCode = 0;

    std::string m_text;
    size_t m_pos = 0;
    int m_depth = 0;
    bool m_failed = false;
    std::vector<std::unique_ptr<Argument>> m_arguments;
    std::vector<Group> m_groups;
    QORV::UTIK::MessageListLog* m_messages = nullptr;
};
