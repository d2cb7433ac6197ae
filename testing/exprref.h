#pragma once
// A reference for the meaning of rule expressions: a generator of well-formed expression texts, a
// reference evaluator that reads the grammar on its own (arguments as opaque tokens with a truth value
// each), and an evaluator of the stored boolean-group and argument rows as the rules engine reads them.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qorv::testing {

// Well-formed expressions of 1 to 10 arguments with nesting, redundant parentheses, "!" and random
// white space; the same seed gives the same texts.
class ExpressionGenerator {
  public:
    explicit ExpressionGenerator(uint32_t seed) : m_random(seed) {}
    std::string Next();

  private:
    std::string Expression(int arguments, int depth, char enclosing);
    std::string Argument();
    std::string Space(int most = 2);
    int Below(int n) { return static_cast<int>(m_random() % static_cast<uint32_t>(n)); }

    std::mt19937 m_random;
};

// The boolean structure of an expression text: "&" binds before "|", "!" is read and ignored.
class ReferenceExpression {
  public:
    // False when the text is not of the grammar (an argument is any text up to "&", "|" or ")" outside
    // quotes that is not empty).
    bool Read(const std::string& text);
    int Arguments() const { return m_arguments; }
    // Bit i of `truth` is the value of argument i, in text order.
    bool Evaluate(uint64_t truth) const;

  private:
    struct Node {
        char kind;  // 'a' argument, '&', '|'
        int argument;
        std::vector<int> members;
    };
    int Expr();
    int Term();
    int Factor();
    void SkipSpace();
    bool Value(int node, uint64_t truth) const;

    std::string m_text;
    size_t m_pos = 0;
    bool m_ok = true;
    int m_depth = 0;
    int m_arguments = 0;
    int m_root = -1;
    std::vector<Node> m_nodes;
};

// Stored rows of one rule.
struct BooleanRow {
    int32_t seqNum;
    char oper;
    int32_t argCnt;
    int32_t parent;
};
struct ArgumentRow {
    int32_t seqNum;
    int32_t group;
};

// The engine's rule: an argument counts towards its group; a group holds when at least ARG_CNT of its
// members hold and then counts towards its parent; the rule hits when its top group holds; an argument
// in group 0 decides alone. Bit i of `truth` is the argument with the i-th lowest SEQ_NUM.
bool EvaluateRows(const std::vector<BooleanRow>& groups, const std::vector<ArgumentRow>& arguments, uint64_t truth);

}  // namespace qorv::testing
