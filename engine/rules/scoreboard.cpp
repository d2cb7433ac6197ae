/*
 * Collects the hit rules and reached groups of an evaluation in linked lists, each backed by a
 * list of spare nodes. Reset moves the used nodes to the spares and Append takes from there before
 * it allocates, so later evaluations reuse them. The board owns the nodes but never frees the
 * rules and groups they point at.
 */
#include <new>

#include "scoring.h"
#include "xrengine/rules_rule.h"
#include "xrengine/rules_scoreboard.h"

CScoreBoard::CScoreBoard() = default;

CScoreBoard::~CScoreBoard() {
    FreeAll();
}

int CScoreBoard::Append(NodeList& list, NodeList& freeList, void* element) {
    Node* node = freeList.first;
    if (node) {
        freeList.first = node->next;
        if (!freeList.first) freeList.last = nullptr;
        --freeList.count;
    } else {
        node = new (std::nothrow) Node;
        if (!node) return 0;
    }
    node->element = element;
    node->next = nullptr;
    if (list.last)
        list.last->next = node;
    else
        list.first = node;
    list.last = node;
    ++list.count;
    return 1;
}

void CScoreBoard::MoveAll(NodeList& from, NodeList& to) {
    // An empty source has to leave here, or to.last would become null while the target still holds
    // nodes.
    if (!from.first) return;
    if (to.last)
        to.last->next = from.first;
    else
        to.first = from.first;
    to.last = from.last;
    to.count += from.count;
    from = NodeList{};
}

void CScoreBoard::FreeList(NodeList& list) {
    for (Node* node = list.first; node;) {
        Node* next = node->next;
        delete node;
        node = next;
    }
    list = NodeList{};
}

void* CScoreBoard::Next(NodeList& list, Node*& cursor) {
    // One flag serves both lists, so the cursor must be restarted between walking one and the
    // other: with the flag set and its own cursor still null, the second walk would end at once.
    if (!m_cursorStarted) {
        cursor = list.first;
        m_cursorStarted = 1;
    } else if (cursor) {
        cursor = cursor->next;
    }
    return cursor ? cursor->element : nullptr;
}

void CScoreBoard::Reset() {
    MoveAll(m_hitRules, m_freeHitRules);
    MoveAll(m_reachedGroups, m_freeReachedGroups);
    m_hitCursor = nullptr;
    m_groupCursor = nullptr;
    m_cursorStarted = 0;
}

int CScoreBoard::AddHitRule(Rule* rule) {
    return Append(m_hitRules, m_freeHitRules, rule);
}

int CScoreBoard::AddReachedGroup(BooleanOperator* group) {
    return Append(m_reachedGroups, m_freeReachedGroups, group);
}

Rule* CScoreBoard::NextHitRule() {
    return static_cast<Rule*>(Next(m_hitRules, m_hitCursor));
}

BooleanOperator* CScoreBoard::NextReachedGroup() {
    return static_cast<BooleanOperator*>(Next(m_reachedGroups, m_groupCursor));
}

void CScoreBoard::FreeAll() {
    FreeList(m_hitRules);
    FreeList(m_freeHitRules);
    FreeList(m_reachedGroups);
    FreeList(m_freeReachedGroups);
    m_hitCursor = nullptr;
    m_groupCursor = nullptr;
    m_cursorStarted = 0;
}

int ScoreReachedGroups(CScoreBoard& scoreBoard, uint64_t pass) {
    int hits = 0;
    scoreBoard.RestartCursor();
    while (BooleanOperator* group = scoreBoard.NextReachedGroup()) {
        Rule* rule = group->GetRule();
        // A rule already true in this pass is not counted again. A group without a rule is still
        // evaluated, as its completion can reach its parents.
        if (rule && rule->IsTrue(pass)) continue;
        if (group->Evaluate(0, pass) == 1 && rule) {
            scoreBoard.AddHitRule(rule);
            ++hits;
        }
    }
    scoreBoard.RestartCursor();
    return hits;
}
