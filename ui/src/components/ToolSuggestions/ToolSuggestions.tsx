import { useContext, useEffect, useState } from 'react';
import { askedAgo, type SeenTool } from '../StatusPage/status';
import { SuggestionContext } from './context';
import './ToolSuggestions.css';

export const MAX_SUGGESTIONS = 5;

interface ToolSuggestionsProps {
  // What is typed so far; a name that holds it (any case) is offered.
  text: string;
  onPick: (tool: string) => void;
}

// The names adapters asked the API for on this page's interface, under the add field. Fetched
// when first shown in the page's visit; a failed fetch offers nothing.
export function ToolSuggestions({ text, onPick }: ToolSuggestionsProps) {
  const source = useContext(SuggestionContext);
  const [seen, setSeen] = useState<SeenTool[]>([]);
  const fetchSeen = source?.seen;

  useEffect(() => {
    if (!fetchSeen) return;
    let current = true;
    fetchSeen().then(
      (tools) => current && setSeen(tools),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [fetchSeen]);

  const typed = text.toLowerCase();
  const offered = seen
    .filter((t) => t.tool !== '' && !source?.configured.has(t.tool) && t.tool.toLowerCase().includes(typed))
    .slice(0, MAX_SUGGESTIONS);
  if (offered.length === 0) return null;

  return (
    <div className="tool-suggestions-anchor">
      <ul className="tool-suggestions" role="listbox" aria-label="Tools seen">
        {offered.map((t) => (
          <li
            key={t.tool}
            className="tool-suggestions__item"
            role="option"
            aria-selected={false}
            // Pressed before the field loses its focus, which would end the creation.
            onMouseDown={(event) => {
              event.preventDefault();
              onPick(t.tool);
            }}
          >
            <span className="tool-suggestions__name">{t.tool}</span>
            <span className="tool-suggestions__when"> — {askedAgo(t.seconds_ago)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
