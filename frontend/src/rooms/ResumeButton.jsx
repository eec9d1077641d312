// "Продолжить": continues the newest saved game at its newest available turn in one click.
// It lists the saves when it mounts, when the load dialog asks, and whenever the page comes
// back into view or the window gains focus.
import { useCallback, useEffect, useRef, useState } from 'react';
import { listAutosaves } from '../commands.js';
import { onVisibilityChange } from '../registries.js';
import { uiText } from '../texts.js';
import { loadStep, useRoomUi } from './room_flows.js';
import { loadChoice, presetTitle, resumableGame, resumeTooltip } from './saves_rules.js';
import { Txt } from './widgets.jsx';

export default function ResumeButton({ ownName, lang }) {
  const [list, setList] = useState([]);
  const refresh = useRoomUi((s) => s.resumeRefresh);
  const live = useRef(true);

  const relist = useCallback(() => {
    listAutosaves().then(
      (l) => {
        if (live.current) setList(Array.isArray(l) ? l : []);
      },
      (err) => console.error('[lobby] listAutosaves for resume button failed:', err),
    );
  }, []);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  useEffect(() => relist(), [refresh, relist]);
  useEffect(() => {
    const off = onVisibilityChange((visible) => {
      if (visible) relist();
    });
    window.addEventListener('focus', relist);
    return () => {
      off();
      window.removeEventListener('focus', relist);
    };
  }, [relist]);

  const game = resumableGame(list);
  if (!game) return null;

  const resume = async () => {
    let fresh = list;
    try {
      const l = await listAutosaves();
      fresh = Array.isArray(l) ? l : [];
      if (live.current) setList(fresh);
    } catch (err) {
      console.error('[lobby] listAutosaves on resume failed, using shown list:', err);
    }
    const pick = resumableGame(fresh);
    if (!pick) return;
    const { entry, turn } = pick;
    console.info(`[lobby] resume: game=${entry.game_id} turn=${turn} solo=${!!entry.solo} last_turn=${entry.last_turn}`);
    loadStep(loadChoice(entry, turn, presetTitle(entry, turn, ownName, lang)));
  };

  return (
    <button
      type="button"
      aria-label={uiText('resume.button', lang)}
      className="btn btn-action resume-btn"
      data-tip={resumeTooltip(game.entry, game.turn, ownName, lang)}
      onClick={resume}
    >
      <Txt color="#2a1c0e">{uiText('resume.button', lang)}</Txt>
    </button>
  );
}
